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
// What a catalogue that refuses writes while the program runs is told.
QString catalogueReadOnlyText(const QString& path, const QString& problem);
// Makes subErrorTrap the program's error trap.
void installErrorTrap();

}  // namespace tvd
