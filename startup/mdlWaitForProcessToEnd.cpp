/*
 * Runs an outside program to its end and turns a failed start into a message box. The exit status
 * of a program that ran is handed back without being judged, so True does not mean success.
 */
#include "startup/mdlWaitForProcessToEnd.h"

#include "platform/apperror.h"
#include "platform/process.h"
#include "platform/prompts.h"

using namespace tvd;

bool fncShellAndWait(const QString& Program, const QStringList& Arguments, int* ExitStatus) {
  const ProcessResult r = runAndWait(Program, Arguments);
  QString commandLine = Program;
  for (const QString& a : Arguments) commandLine += " " + a;
  if (r.notFound) {
    MsgBox(commandLine + " cannot be found.", vbCritical, kAppTitle);
    return false;
  }
  if (!r.started) {
    MsgBox(QString::number(err::kIllegalCall) + " : " + r.errorText, vbOKOnly, kAppTitle);
    return false;
  }
  if (ExitStatus) *ExitStatus = r.exitCode;
  return true;
}
