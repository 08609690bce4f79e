#pragma once
// The writer's error texts: the error class of a DeviceError event, the
// drive's extended error number and the code of a FileError event.
#include <QString>
#include <cstdint>

namespace tvd::burner {
class DiscWriter;
}

namespace Globals {

QString fncWriteErrorText(tvd::burner::DiscWriter& objCDR, int32_t lngErrorCode, int32_t lngExtendedCode);
// Same, with the writer's extended error text given directly.
QString fncWriteErrorText(const QString& extendedErrorText, int32_t lngErrorCode, int32_t lngExtendedCode);
QString fncDeviceErrorText(int32_t lngCode);
QString fncFileErrorText(int32_t lngCode, const QString& strFileName);

}  // namespace Globals
