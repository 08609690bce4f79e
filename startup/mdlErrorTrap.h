#pragma once
// The one place where an unexpected run-time error is reported: the error
// log, the corrupt-audio handling, and the question whether to go on.
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <functional>

void subErrorTrap(const QString& Source, const QString& ProcedureName, int32_t ErrNumber, const QString& ErrDescription);

namespace tvd {
// The six lines the trap appends to the error log (CR LF ends each).
QString errorLogRecord(const QDateTime& at, int32_t number, const QString& description, const QString& procedure,
                       const QString& source);
// The trap's question and its caption.
QString errorQuestionText(int32_t number, const QString& description, const QString& procedure,
                          const QString& source);
QString errorQuestionCaption();
// Makes subErrorTrap the program's error trap.
void installErrorTrap();

// A run that plays titles with nobody at the decks (the cue point analyser)
// takes a corrupt-audio error as its own: the taker returns true when such a
// run was going on, after stopping it and marking its title. Registered from
// above this floor; none registered, or false, and the error is told as any
// corrupt file is (unless AutoPlay is on). nullptr removes it.
using CorruptAudioTaker = std::function<bool()>;
void setCorruptAudioTaker(CorruptAudioTaker taker);
}  // namespace tvd
