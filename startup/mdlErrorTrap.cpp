#include "startup/mdlErrorTrap.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QTimer>

#include "platform/apperror.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/prompts.h"
#include "platform/settings.h"
#include "startup/mdlDatabase.h"
#include "startup/mdlPublic.h"
#include "startup/mdlWinAPI.h"
#include "startup/version.h"

namespace tvd {

QString errorLogRecord(const QDateTime& at, int32_t number, const QString& description, const QString& procedure,
                       const QString& source) {
  QString r;
  r += "*** Error Encountered " + at.toString("yyyy-MM-dd HH:mm:ss") + " ***\r\n";
  r += "Error:        " + QString::number(number) + "\r\n";
  r += "Description:  " + description + "\r\n";
  r += "Procedure:    " + procedure + "\r\n";
  r += "Module:       " + source + "\r\n";
  r += "\r\n";
  return r;
}

QString errorQuestionText(int32_t number, const QString& description, const QString& procedure,
                          const QString& source) {
  const QString num = number < 0 ? QString::number(number) : " " + QString::number(number);
  return "Error: " + description + "\r\n\r\nModule: " + source + "\r\nProcedure: " + procedure +
         "\r\nError Number: " + num +
         "\r\n\r\nDo you want to attempt to continue?\r\n\r\n(Always try YES first, if the problem persists, then select NO)";
}

QString errorQuestionCaption() {
  return QString("Unexpected Error!  ") + kCaption + " Version: " + QString(" %1").arg(kVersionMajor) + "." +
         QString("%1").arg(kVersionMinor, 2, 10, QChar('0')) + "." +
         QString("%1").arg(kVersionRevision, 3, 10, QChar('0'));
}

QString catalogueReadOnlyText(const QString& path, const QString& problem) {
  return "The catalogue " + path + " cannot be written: " + problem +
         ".\rWhat was just changed is not stored. Make the catalogue writable again; Tarvo Vesk Didu goes on.";
}

void installErrorTrap() {
  setErrorTrap([](const QString& s, const QString& p, int32_t n, const QString& d) { subErrorTrap(s, p, n, d); });
}

}  // namespace tvd

using namespace tvd;

namespace {
bool g_questionOpen = false;
// The read-only catalogue last said (its path and cause).
QString g_readOnlyTold;
}

void subErrorTrap(const QString& Source, const QString& ProcedureName, int32_t ErrNumber, const QString& ErrDescription) {
  // 1. The log record; a log that cannot be written is passed over.
  try {
    Paths::ensureDir(Paths::stateDir());
    QFile log(Paths::errorLog());
    if (log.open(QIODevice::Append)) {
      log.write(errorLogRecord(appClock().now(), ErrNumber, ErrDescription, ProcedureName, Source).toUtf8());
      log.close();
    }
  } catch (...) {
  }

  if (ErrNumber == err::kCorruptAudio) {
    // The cue point run marks a title it cannot decode itself, on its worker;
    // this is a deck's file.
    if (!pv().blnAutoPlayOn) {
      // The message names the file when the failing operation said which.
      const QString file = FileInProgress::current();
      MsgBox(file.isEmpty() ? QStringLiteral("This audio file appears to be corrupt and cannot be played!")
                            : "This audio file appears to be corrupt and cannot be played!\r\r" + file,
             vbCritical, kCaption);
    }
    return;
  }
  if (ErrNumber == err::kOverflow) return;

  // A damaged catalogue is told once, with its newest good backup copy,
  // from a calm point; never as a question per failing statement.
  if (ErrNumber == err::kDatabaseDamaged) {
    noteCatalogueDamage(ErrDescription, QString(), false);
    return;
  }
  // A full disk is said as such. A run over many files stops at the first
  // such write, with one message.
  if (ErrNumber == err::kDiskFull) {
    if (DiskFullStop* run = DiskFullStop::current()) {
      // Said once for the whole chain of runs; a deferred run says it in
      // its own closing message.
      const bool said = run->saidInChain() || run->stopped();
      run->stopChain(ErrDescription);
      if (said || run->deferred()) return;
      for (DiskFullStop* s = run; s; s = s->outer()) s->markSaid();
      MsgBox(run->fullText(), vbCritical, kCaption);
      return;
    }
    if (g_questionOpen) return;
    g_questionOpen = true;
    MsgBox("The disk is full: " + ErrDescription + "\rFree some space on the disk.",
           vbCritical, kCaption);
    g_questionOpen = false;
    return;
  }

  // A catalogue made read-only while the program runs is said in words, as
  // the start says it, once for each cause; each refused change is in the
  // log.
  if (ErrNumber == err::kDatabaseReadOnly) {
    const QString path = cnDatabase().isOpen() ? cnDatabase().path() : databaseSettingPath();
    QString problem = catalogueWriteProblem(path);
    if (problem.isEmpty()) problem = QStringLiteral("the system refuses to write it");
    if (g_questionOpen || g_readOnlyTold == path + '\n' + problem) return;
    g_readOnlyTold = path + '\n' + problem;
    g_questionOpen = true;
    MsgBox(catalogueReadOnlyText(path, problem), vbCritical, kCaption);
    g_questionOpen = false;
    return;
  }

  // A question already open is not stacked with another: the record is in the log.
  if (g_questionOpen) return;
  g_questionOpen = true;
  const int answer = MsgBox(errorQuestionText(ErrNumber, ErrDescription, ProcedureName, Source),
                            vbYesNo | vbCritical, errorQuestionCaption());
  g_questionOpen = false;
  if (answer == vbYes) return;
  try {
    saveSetting("System", "IsRunning", "0");
  } catch (...) {
  }
  QCoreApplication::processEvents();
  // The display switched at start is given back; nothing else of the
  // program runs after the No.
  try {
    restoreDisplayAfterSwitch();
  } catch (...) {
  }
  endProcess(0);
}
