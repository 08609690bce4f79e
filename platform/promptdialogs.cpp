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
  QWidget* parent = QApplication::activeWindow();
  if (req.kind == PromptRequest::Input) {
    bool ok = false;
    const QString text = QInputDialog::getText(parent, req.caption, req.text, QLineEdit::Normal, req.defaultText, &ok);
    answer.text = ok ? text : QString();
    answer.button = ok ? vbOK : vbCancel;
    return answer;
  }
  QMessageBox box(parent);
  box.setWindowTitle(req.caption);
  // The program's texts separate lines by CR (or CR LF): show them as lines.
  QString text = req.text;
  text.replace("\r\n", "\n").replace('\r', '\n');
  box.setText(text);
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
    default: first = box.addButton(QMessageBox::Ok);
  }
  box.setDefaultButton((req.style & vbDefaultButton2) && second ? second : first);
  box.exec();
  QAbstractButton* clicked = box.clickedButton();
  const int buttons = req.style & 7;
  if (clicked == first) answer.button = (buttons == vbYesNo || buttons == vbYesNoCancel) ? vbYes : vbOK;
  else if (clicked == second) answer.button = buttons == vbOKCancel ? vbCancel : vbNo;
  else if (clicked == third) answer.button = vbCancel;
  else answer.button = buttons == vbOKOnly ? vbOK : (buttons == vbYesNo ? vbNo : vbCancel);
  return answer;
}

}  // namespace

void installDialogPrompts() { setPromptHandler(showDialog); }

}  // namespace tvd
