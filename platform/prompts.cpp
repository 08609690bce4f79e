/*
 * Passes messages and questions to one replaceable handler and hands back the part of its answer
 * the caller needs. Without a handler nothing waits for a user: a message goes to stderr and gets
 * its default button.
 */
#include "platform/prompts.h"

#include <cstdio>

namespace tvd {
namespace {
// The static is made at its first use, so a handler can be set even during static initialisation.
PromptHandler& handler() {
  static PromptHandler h;
  return h;
}
}  // namespace

void setPromptHandler(PromptHandler h) { handler() = std::move(h); }
PromptHandler promptHandler() { return handler(); }

// Example: vbYesNo | vbQuestion | vbDefaultButton2 is 292; 292 & 7 is 4 and the 256 bit is set, so
// the answer is vbNo.
int defaultButton(int style) {
  const int buttons = style & 7;
  const bool second = (style & vbDefaultButton2) != 0;
  switch (buttons) {
    case vbOKCancel: return second ? vbCancel : vbOK;
    case vbYesNo: return second ? vbNo : vbYes;
    case vbYesNoCancel: return second ? vbNo : vbYes;
    case vbRetryExit: return second ? vbCancel : vbRetry;
    default: return vbOK;
  }
}

int MsgBox(const QString& text, int style, const QString& caption) {
  PromptRequest req;
  req.kind = PromptRequest::Message;
  req.text = text;
  req.caption = caption;
  req.style = style;
  if (handler()) return handler()(req).button;
  std::fprintf(stderr, "[%s] %s\n", qPrintable(caption), qPrintable(text));
  return defaultButton(style);
}

QString InputBox(const QString& prompt, const QString& caption, const QString& defaultText) {
  PromptRequest req;
  req.kind = PromptRequest::Input;
  req.text = prompt;
  req.caption = caption;
  req.defaultText = defaultText;
  if (handler()) return handler()(req).text;
  return QString();
}

}  // namespace tvd
