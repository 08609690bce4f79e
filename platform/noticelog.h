#pragma once
// One line in the program's log for something that is no error but that the
// owner of an unattended machine will want to read about afterwards (the
// sound device gone, the waitlist run dry, AutoPlay switched by the clock).
#include <QString>

namespace tvd {

// Appends the time and the text as one line; a log that cannot be written is
// passed over.
void logNotice(const QString& text);

}  // namespace tvd
