#pragma once
// Starting outside programs with an argument list (never a shell string).
#include <QString>
#include <QStringList>
#include <functional>

namespace tvd {

struct ProcessResult {
  bool started = false;  // false: the program could not be started
  bool notFound = false; // the program file does not exist or is not executable
  int exitCode = -1;     // valid when started and it ended normally
  bool crashed = false;
  QString errorText;
};

// Starts the program and waits without a time limit until it ends.
ProcessResult runAndWait(const QString& program, const QStringList& args, const QString& workDir = QString());

// Starts the program and waits until it ends, calling `pump` about every
// pumpMs milliseconds meanwhile, so windows stay responsive. Its output is
// discarded.
ProcessResult runAndWaitPumping(const QString& program, const QStringList& args, const std::function<void()>& pump,
                                int pumpMs = 50);

// Starts the program without waiting. False when it could not be started.
bool startDetached(const QString& program, const QStringList& args);

// Our own process number.
qint64 currentProcessId();

}  // namespace tvd
