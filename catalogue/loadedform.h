#pragma once
// A catalogue dialog of which at most one is loaded: made (and its
// Form_Load run, where it has one) at its first use, hidden and deleted once
// unloaded. showModal shows it until it closes in any way, Esc included, and
// unloads it then.
template <class Form>
class LoadedForm {
 public:
  static Form& get() {
    if (!instance_) {
      instance_ = new Form();
      if constexpr (requires(Form& f) { f.Form_Load(); }) instance_->Form_Load();
    }
    return *instance_;
  }

  static bool isLoaded() { return instance_ != nullptr; }

  static void unload() {
    Form* w = instance_;
    instance_ = nullptr;
    if (!w) return;
    w->hide();
    w->deleteLater();
  }

  static void showModal() {
    get().exec();
    unload();
  }

 private:
  static inline Form* instance_ = nullptr;
};
