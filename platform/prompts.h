#pragma once
// Every message box, question and input box of the program goes through this
// layer: Qt dialogs in the program, a scripted responder in tests.
#include <QString>
#include <functional>

class QWidget;

namespace tvd {

// Button sets, icons and default button, combined with |, as the program's
// message boxes have always been described.
enum MsgStyle : int {
  vbOKOnly = 0,
  vbOKCancel = 1,
  vbYesNoCancel = 3,
  vbYesNo = 4,
  vbRetryExit = 5,  // "Retry" and "Exit": answers vbRetry or vbCancel
  vbCritical = 16,
  vbQuestion = 32,
  vbExclamation = 48,
  vbInformation = 64,
  vbDefaultButton2 = 256,
};

enum MsgResult : int { vbOK = 1, vbCancel = 2, vbRetry = 4, vbYes = 6, vbNo = 7 };

inline constexpr const char* kCaption = "Tarvo Vesk Didu Version";
inline constexpr const char* kAppTitle = "Tarvo Vesk Didu";

struct PromptRequest {
  enum Kind { Message, Input } kind = Message;
  QString text;
  QString caption;
  int style = vbOKOnly;       // for messages
  QString defaultText;        // for input boxes
};

struct PromptAnswer {
  int button = vbOK;   // for messages
  QString text;        // for input boxes; empty = cancelled
};

using PromptHandler = std::function<PromptAnswer(const PromptRequest&)>;

// The handler in use; without one a message answers its default button and
// an input box is cancelled (used only before the program installs dialogs).
void setPromptHandler(PromptHandler handler);
PromptHandler promptHandler();

// A modal message; returns vbOK, vbYes, vbNo or vbCancel.
int MsgBox(const QString& text, int style = vbOKOnly, const QString& caption = kCaption);
// An input box; the empty text when cancelled.
QString InputBox(const QString& prompt, const QString& caption = kCaption, const QString& defaultText = QString());

// The button a box answers when nothing else decides (Enter on the box).
int defaultButton(int style);

}  // namespace tvd
