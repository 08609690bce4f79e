#include "platform/process.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <unistd.h>

namespace tvd {

namespace {
// The program's executable file (searched on the PATH when the name has no
// folder); empty when there is none.
QString resolveProgram(const QString& program) {
  const QString resolved = program.contains('/') ? program : QStandardPaths::findExecutable(program);
  const QFileInfo fi(resolved);
  return !resolved.isEmpty() && fi.isFile() && fi.isExecutable() ? resolved : QString();
}
}  // namespace

ProcessResult runAndWait(const QString& program, const QStringList& args, const QString& workDir) {
  ProcessResult r;
  const QString resolved = resolveProgram(program);
  if (resolved.isEmpty()) {
    r.notFound = true;
    r.errorText = QStringLiteral("File not found");
    return r;
  }
  QProcess p;
  p.setProcessChannelMode(QProcess::ForwardedChannels);
  if (!workDir.isEmpty()) p.setWorkingDirectory(workDir);
  p.start(resolved, args);
  if (!p.waitForStarted(-1)) {
    r.errorText = p.errorString();
    return r;
  }
  r.started = true;
  p.waitForFinished(-1);
  r.crashed = p.exitStatus() != QProcess::NormalExit;
  r.exitCode = r.crashed ? -1 : p.exitCode();
  return r;
}

ProcessResult runAndWaitPumping(const QString& program, const QStringList& args, const std::function<void()>& pump,
                                int pumpMs) {
  ProcessResult r;
  const QString resolved = resolveProgram(program);
  if (resolved.isEmpty()) {
    r.notFound = true;
    r.errorText = QStringLiteral("File not found");
    return r;
  }
  QProcess p;
  p.setStandardInputFile(QProcess::nullDevice());
  p.setStandardOutputFile(QProcess::nullDevice());
  p.setStandardErrorFile(QProcess::nullDevice());
  p.start(resolved, args);
  if (!p.waitForStarted(-1)) {
    r.errorText = p.errorString();
    return r;
  }
  r.started = true;
  while (p.state() != QProcess::NotRunning) {
    if (!p.waitForFinished(pumpMs > 0 ? pumpMs : 50) && p.state() != QProcess::NotRunning && pump) pump();
  }
  r.crashed = p.exitStatus() != QProcess::NormalExit;
  r.exitCode = r.crashed ? -1 : p.exitCode();
  return r;
}

bool startDetached(const QString& program, const QStringList& args) {
  return QProcess::startDetached(program, args);
}

qint64 currentProcessId() { return static_cast<qint64>(::getpid()); }

}  // namespace tvd
