#pragma once
// Answers the program's message and input boxes from a script. A prompt the
// script does not expect fails the test and gets its default answer.
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <deque>
#include <functional>

#include "platform/prompts.h"

namespace tvdtest {

class ScriptedPrompts {
 public:
  ScriptedPrompts();
  ~ScriptedPrompts();
  ScriptedPrompts(const ScriptedPrompts&) = delete;
  ScriptedPrompts& operator=(const ScriptedPrompts&) = delete;

  // The next prompt must contain `textPart`; it is answered with `button`
  // (vbOK, vbYes, ...) or, for an input box, with `input`.
  ScriptedPrompts& expect(const QString& textPart, int button = tvd::vbOK, const QString& input = QString());
  // The same, running `action` while the prompt is up (before it is answered).
  ScriptedPrompts& expectDoing(const QString& textPart, int button, std::function<void()> action);
  // Any prompt containing `textPart` is answered, any number of times (also none).
  ScriptedPrompts& allow(const QString& textPart, int button = tvd::vbOK);

  // Every prompt seen, in order.
  const QList<tvd::PromptRequest>& seen() const { return seen_; }
  QStringList texts() const;
  int remaining() const { return static_cast<int>(script_.size()); }

 private:
  struct Step {
    QString text;
    int button;
    QString input;
    std::function<void()> action;
  };
  tvd::PromptAnswer answer(const tvd::PromptRequest& req);
  std::deque<Step> script_;
  QList<Step> allowed_;
  QList<tvd::PromptRequest> seen_;
  tvd::PromptHandler previous_;
};

}  // namespace tvdtest
