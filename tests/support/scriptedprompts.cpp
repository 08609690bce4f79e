/*
 * Takes the place of the program's prompt handler as long as a ScriptedPrompts object lives.
 * answer() records each request, tries the front step of the script, then the allowed texts, and
 * otherwise fails the test. The destructor restores the handler it found, so nested objects have
 * to end in reverse order, and it reports a script that was not used up.
 */
#include "support/scriptedprompts.h"

namespace tvdtest {

ScriptedPrompts::ScriptedPrompts() : previous_(tvd::promptHandler()) {
  tvd::setPromptHandler([this](const tvd::PromptRequest& r) { return answer(r); });
}

ScriptedPrompts::~ScriptedPrompts() {
  tvd::setPromptHandler(previous_);
  if (!script_.empty()) {
    ADD_FAILURE() << "expected prompt never shown: " << script_.front().text.toStdString();
  }
}

ScriptedPrompts& ScriptedPrompts::expect(const QString& textPart, int button, const QString& input) {
  script_.push_back(Step{textPart, button, input, {}});
  return *this;
}

ScriptedPrompts& ScriptedPrompts::expectDoing(const QString& textPart, int button, std::function<void()> action) {
  script_.push_back(Step{textPart, button, QString(), std::move(action)});
  return *this;
}

ScriptedPrompts& ScriptedPrompts::allow(const QString& textPart, int button) {
  allowed_.push_back(Step{textPart, button, QString(), {}});
  return *this;
}

QStringList ScriptedPrompts::texts() const {
  QStringList out;
  for (const auto& r : seen_) out << r.text;
  return out;
}

tvd::PromptAnswer ScriptedPrompts::answer(const tvd::PromptRequest& req) {
  seen_.push_back(req);
  tvd::PromptAnswer a;
  // Only the front step is compared: with "A" and "B" expected, a prompt "B" that comes first is
  // unexpected unless it is also allowed.
  if (!script_.empty() && req.text.contains(script_.front().text)) {
    // Copied and removed before the action runs, because the action may raise another prompt; that
    // call comes back into answer() and must find the next step in front.
    const Step s = script_.front();
    script_.pop_front();
    if (s.action) s.action();
    a.button = s.button;
    a.text = s.input;
    return a;
  }
  for (const Step& s : allowed_) {
    if (req.text.contains(s.text)) {
      a.button = s.button;
      return a;
    }
  }
  ADD_FAILURE() << "unexpected prompt: " << req.text.toStdString()
                << (script_.empty() ? std::string() : "\n  (expected: " + script_.front().text.toStdString() + ")");
  a.button = tvd::defaultButton(req.style);
  return a;
}

}  // namespace tvdtest
