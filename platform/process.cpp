/*
 * Runs outside programs through QProcess, either waiting for the end or leaving them on their own.
 * Both waiting forms take the same path: startProgram() finds and launches the file, then
 * recordExit() notes how it ended. A failed start returns early with exitCode still -1.
 */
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

// Starts the program on p; false (with r saying why) when it is not found or
// does not start.
bool startProgram(QProcess& p, const QString& program, const QStringList& args, ProcessResult& r) {
  // Looking the file up first tells a missing program from one that is there but will not start:
  // only the first sets notFound.
  const QString resolved = resolveProgram(program);
  if (resolved.isEmpty()) {
    r.notFound = true;
    r.errorText = QStringLiteral("File not found");
    return false;
  }
  p.start(resolved, args);
  if (!p.waitForStarted(-1)) {
    r.errorText = p.errorString();
    return false;
  }
  r.started = true;
  return true;
}

void recordExit(const QProcess& p, ProcessResult& r) {
  r.crashed = p.exitStatus() != QProcess::NormalExit;
  // A crashed program has no meaningful exit code, so -1 stands in for it.
  r.exitCode = r.crashed ? -1 : p.exitCode();
}
}  // namespace

ProcessResult runAndWait(const QString& program, const QStringList& args, const QString& workDir) {
  ProcessResult r;
  QProcess p;
  // The child writes straight to our own output and error streams, so nothing has to be collected
  // here.
  p.setProcessChannelMode(QProcess::ForwardedChannels);
  if (!workDir.isEmpty()) p.setWorkingDirectory(workDir);
  if (!startProgram(p, program, args, r)) return r;
  p.waitForFinished(-1);
  recordExit(p, r);
  return r;
}

ProcessResult runAndWaitPumping(const QString& program, const QStringList& args, const std::function<void()>& pump,
                                int pumpMs) {
  ProcessResult r;
  QProcess p;
  // A child that reads its input gets end of file at once instead of waiting for it.
  p.setStandardInputFile(QProcess::nullDevice());
  p.setStandardOutputFile(QProcess::nullDevice());
  p.setStandardErrorFile(QProcess::nullDevice());
  if (!startProgram(p, program, args, r)) return r;
  while (p.state() != QProcess::NotRunning) {
    // A false result can mean the time is up or the program has already ended, so the state is
    // asked again before pumping. A pumpMs of 0 or less becomes 50, as -1 would wait without limit
    // and never pump.
    if (!p.waitForFinished(pumpMs > 0 ? pumpMs : 50) && p.state() != QProcess::NotRunning && pump) pump();
  }
  recordExit(p, r);
  return r;
}

bool startDetached(const QString& program, const QStringList& args) {
  return QProcess::startDetached(program, args);
}

qint64 currentProcessId() { return static_cast<qint64>(::getpid()); }

}  // namespace tvd
