/*
 * Runs disc operations to their end and reads the resulting images back for the writer tests.
 * EndWatcher turns the writer's signals into two string lists and pumps the event loop until an
 * end event arrives. The image helpers run xorriso as a separate process and reduce its output to
 * sorted paths or a volume name.
 */
#include "writerfixture.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include "platform/burn/burnheaders.h"

namespace writertest {

bool ScriptedBackend::startWrite(burn_source* source, const tvd::burner::WriteSettings& s, QString*) {
  calls << "write";
  lastSettings = s;
  // The source is released even when the write is refused, so the caller must not use it after
  // this call.
  if (source) burn_source_free(source);
  if (!writeStarts) return false;
  running_ = writing_ = true;
  cancelled_ = false;
  // poll() takes entries off this copy, so writeScript stays whole for another write.
  script_ = writeScript;
  return true;
}

// The connections hang on context_, which is declared last and so destroyed first; no slot can
// reach the lists after they are gone.
EndWatcher::EndWatcher(tvd::burner::DiscWriter& w) {
  using W = tvd::burner::DiscWriter;
  QObject::connect(&w, &W::OperationComplete, &context_, [this] { ends << "OperationComplete"; });
  QObject::connect(&w, &W::WriteCancelled, &context_, [this] { ends << "WriteCancelled"; });
  QObject::connect(&w, &W::DeviceError, &context_, [this](int c, int e) { ends << QString("DeviceError %1 %2").arg(c).arg(e); });
  QObject::connect(&w, &W::EraseComplete, &context_, [this] { ends << "EraseComplete"; });
  QObject::connect(&w, &W::PreparingToWrite, &context_, [this] { events << "PreparingToWrite"; });
  QObject::connect(&w, &W::TrackStarted, &context_, [this](int t, qint64) { events << QString("TrackStarted %1").arg(t); });
  QObject::connect(&w, &W::CachingStarted, &context_, [this](int, qint64) { events << "CachingStarted"; });
}

bool EndWatcher::wait(int ms) {
  QElapsedTimer t;
  t.start();
  // On a timeout the loop ends with ends still empty, and wait returns false.
  while (ends.isEmpty() && t.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  // Give a stray second end event the chance to show itself.
  for (int i = 0; i < 5; ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(20);
  }
  return !ends.isEmpty();
}

bool makeSparseFile(const QString& path, qint64 bytes) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  return f.resize(bytes);
}

bool makeFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  return f.write(bytes) == bytes.size();
}

static QString runXorriso(const QStringList& args) {
  QProcess p;
  p.start("xorriso", args);
  p.waitForFinished(60000);
  // Both streams are joined, so callers find their lines whichever one xorriso used.
  return QString::fromUtf8(p.readAllStandardOutput()) + QString::fromUtf8(p.readAllStandardError());
}

static QStringList treeOf(const QStringList& args) {
  const QString out = runXorriso(args);
  QStringList paths;
  for (const QString& line : out.split('\n')) {
    const QString l = line.trimmed();
    // Only quoted lines are paths; the rest is xorriso's messages. '/Album' has 8 characters, and
    // mid(1, 6) leaves /Album.
    if (l.startsWith('\'') && l.endsWith('\'')) paths << l.mid(1, l.size() - 2);
  }
  paths.sort();
  return paths;
}

QStringList isoTree(const QString& isoPath) {
  return treeOf({"-abort_on", "FATAL", "-indev", isoPath, "-find", "/", "-exec", "echo", "--"});
}

QStringList jolietTree(const QString& isoPath) {
  // "norock" makes xorriso ignore the Rock Ridge names, which would otherwise hide the Joliet
  // ones.
  return treeOf({"-abort_on", "FATAL", "-read_fs", "norock", "-indev", isoPath, "-find", "/", "-exec", "echo", "--"});
}

QString isoVolumeId(const QString& isoPath) {
  const QString out = runXorriso({"-indev", isoPath, "-pvd_info"});
  const QRegularExpression re("Volume Id\\s*:\\s*(.*)");
  const auto m = re.match(out);
  // An image that cannot be read gives an empty string, not an error.
  return m.hasMatch() ? m.captured(1).trimmed() : QString();
}

}  // namespace writertest
