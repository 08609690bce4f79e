#pragma once
// Starting an outside program and waiting until it ends.
#include <QString>
#include <QStringList>

// True when the program was started and has ended (its exit status, when
// wanted, in *ExitStatus); a message and False when it could not be started.
bool fncShellAndWait(const QString& Program, const QStringList& Arguments = {}, int* ExitStatus = nullptr);
