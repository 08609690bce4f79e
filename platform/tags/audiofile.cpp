#include "platform/tags/audiofile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <taglib/mpegfile.h>
#include <taglib/mpegproperties.h>

#include "platform/apperror.h"
#include "platform/tags/fileio.h"

namespace tvd {

AudioProperties readAudioProperties(const QString& fileName) {
  ::close(tagio::openFile(fileName, O_RDONLY));
  TagLib::MPEG::File f(tagio::nativeName(fileName).constData(), true, TagLib::AudioProperties::Average);
  const TagLib::MPEG::Properties* p = f.isValid() ? f.audioProperties() : nullptr;
  if (!p || p->bitrate() <= 0)
    throw AppError(err::kCorruptAudio, "This file holds no MPEG audio that can be played: " + fileName);
  return AudioProperties{p->bitrate(), p->lengthInMilliseconds()};
}

void setAttributesNormal(const QString& fileName) {
  const QByteArray name = tagio::nativeName(fileName);
  struct stat st {};
  if (::stat(name.constData(), &st) != 0) throw tagio::fileError(fileName, errno);
  const mode_t wanted = st.st_mode | S_IRUSR | S_IWUSR;
  if (wanted != st.st_mode && ::chmod(name.constData(), wanted & 07777) != 0)
    throw tagio::fileError(fileName, errno);
}

}  // namespace tvd
