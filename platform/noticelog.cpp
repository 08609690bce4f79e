/*
 * Adds notices to the file that Paths::errorLog() names, making its folder first.
 */
#include "platform/noticelog.h"

#include <QFile>

#include "platform/clock.h"
#include "platform/paths.h"

namespace tvd {

void logNotice(const QString& text) {
  if (!Paths::ensureDir(Paths::stateDir())) return;
  QFile log(Paths::errorLog());
  if (!log.open(QIODevice::Append)) return;
  QString line = text;
  // A CR LF inside the text becomes two spaces, so one notice stays one line.
  line.replace('\r', ' ').replace('\n', ' ');
  log.write((appClock().now().toString("yyyy-MM-dd HH:mm:ss") + "  " + line + "\r\n").toUtf8());
}

}  // namespace tvd
