/*
 * Shows a prompt as a modal Qt box and turns the user's choice into an answer.
 * installDialogPrompts() registers showDialog() as the prompt handler, and MsgBox() and InputBox()
 * then reach it through that. The style number is taken apart by masks: the low three bits choose
 * the buttons, 0x70 the icon and 256 the default button. The QApplication must exist before a
 * prompt is shown.
 */
#include "platform/promptdialogs.h"

#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

#include "platform/prompts.h"

namespace tvd {
namespace {

PromptAnswer showDialog(const PromptRequest& req) {
  PromptAnswer answer;
  // The boxes stand on their own (not children of the program's windows, whose
  // colour scheme is dark) and are centred over the active window.
  QWidget* over = QApplication::activeWindow();
  auto centre = [over](QWidget& w) {
    // The size must be settled before the move, or the box would be centred by its old size. With
    // no active window the placing is left to the system.
    w.adjustSize();
    if (over) w.move(over->geometry().center() - w.rect().center());
  };
  if (req.kind == PromptRequest::Input) {
    QInputDialog input;
    input.setWindowTitle(req.caption);
    input.setLabelText(req.text);
    input.setTextValue(req.defaultText);
    input.setWindowModality(Qt::ApplicationModal);
    centre(input);
    const bool ok = input.exec() == QDialog::Accepted;
    const QString text = input.textValue();
    // Cancelling and accepting an empty field both give an empty text; only the button tells them
    // apart.
    answer.text = ok ? text : QString();
    answer.button = ok ? vbOK : vbCancel;
    return answer;
  }
  QMessageBox box;
  box.setWindowModality(Qt::ApplicationModal);
  box.setWindowTitle(req.caption);
  // The program's texts separate lines by CR (or CR LF): show them as lines.
  QString text = req.text;
  // CR LF goes first: the other way round each pair would become two line breaks.
  text.replace("\r\n", "\n").replace('\r', '\n');
  box.setText(text);
  // The icon is compared as one number, not bit by bit, because vbExclamation (48) has the bits of
  // both vbCritical (16) and vbQuestion (32).
  switch (req.style & 0x70) {
    case vbCritical: box.setIcon(QMessageBox::Critical); break;
    case vbQuestion: box.setIcon(QMessageBox::Question); break;
    case vbExclamation: box.setIcon(QMessageBox::Warning); break;
    case vbInformation: box.setIcon(QMessageBox::Information); break;
    default: break;
  }
  QPushButton* first = nullptr;
  QPushButton* second = nullptr;
  QPushButton* third = nullptr;
  switch (req.style & 7) {
    case vbOKCancel:
      first = box.addButton(QMessageBox::Ok);
      second = box.addButton(QMessageBox::Cancel);
      break;
    case vbYesNo:
      first = box.addButton(QMessageBox::Yes);
      second = box.addButton(QMessageBox::No);
      break;
    case vbYesNoCancel:
      first = box.addButton(QMessageBox::Yes);
      second = box.addButton(QMessageBox::No);
      third = box.addButton(QMessageBox::Cancel);
      break;
    case vbRetryExit:
      first = box.addButton(QMessageBox::Retry);
      // The reject role makes Escape press this button; it is answered as vbCancel.
      second = box.addButton("Exit", QMessageBox::RejectRole);
      break;
    // A button set not listed above, such as 2, gets a single OK button.
    default: first = box.addButton(QMessageBox::Ok);
  }
  // A box with one button has no second, so vbDefaultButton2 has no effect there.
  box.setDefaultButton((req.style & vbDefaultButton2) && second ? second : first);
  centre(box);
  box.exec();
  QAbstractButton* clicked = box.clickedButton();
  const int buttons = req.style & 7;
  // The first button may mean Retry, Yes or OK, so the button set decides what a click on it
  // answers.
  if (clicked == first && buttons == vbRetryExit) answer.button = vbRetry;
  else if (clicked == first) answer.button = (buttons == vbYesNo || buttons == vbYesNoCancel) ? vbYes : vbOK;
  else if (clicked == second) answer.button = (buttons == vbOKCancel || buttons == vbRetryExit) ? vbCancel : vbNo;
  else if (clicked == third) answer.button = vbCancel;
  else answer.button = buttons == vbOKOnly ? vbOK : (buttons == vbYesNo ? vbNo : vbCancel);
  return answer;
}

}  // namespace

void installDialogPrompts() { setPromptHandler(showDialog); }

}  // namespace tvd
