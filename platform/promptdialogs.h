#pragma once
// The program's real message and input boxes (Qt dialogs).
namespace tvd {
// Makes every prompt of the program a modal Qt dialog.
void installDialogPrompts();
}  // namespace tvd
