#include "decks/mdlAutoPlay.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTimer>
#include <cmath>

#include "decks/autoplayengine.h"
#include "decks/deckaccess.h"
#include "decks/autostart.h"
#include "decks/autoplayselection.h"
#include "decks/mdlDecks.h"
#include "decks/mdlNotices.h"
#include "decks/mdlWaitlist.h"
#include "decks/playfailures.h"
#include "decks/waitlist.h"
#include "platform/apperror.h"
#include "platform/clock.h"
#include "platform/noticelog.h"
#include "platform/audio/audioplayer.h"
#include "platform/prompts.h"
#include "platform/settings.h"
#include "platform/textcodec.h"
#include "startup/mdlDatabase.h"
#include "startup/mdlPublic.h"

using namespace tvd;

namespace {
constexpr const char* kModule = "mdlProcedures";
// Set while the AutoStart schedule, not a person, starts AutoPlay.
bool g_scheduledStart = false;

// The decks and the waitlist of the program as the engine sees them.
class ProgramDecks : public AutoPlayDecks {
 public:
  int position(int deck) const override { return deckPlayer(static_cast<int16_t>(deck)).Position(); }
  int length(int deck) const override { return deckPlayer(static_cast<int16_t>(deck)).Length(); }
  bool loaded(int deck) const override { return rec(deck).Loaded != 0; }
  bool playing(int deck) const override { return rec(deck).Playing != 0; }
  int mixOutPos(int deck) const override { return rec(deck).MixOutPos; }
  int startPos(int deck) const override { return rec(deck).StartPos; }
  int waitlistTitles() const override { return waitlist().Rows() - 1; }
  void loadFromWaitlist(int deck) override { subLoadSongFromWaitlist(static_cast<int16_t>(deck), 0); }
  void pressPlay(int deck) override { subPlayButton(static_cast<int16_t>(deck)); }
  void unload(int deck) override {
    subUnloadSong(static_cast<int16_t>(deck));
    subResetPlayerWindow(static_cast<int16_t>(deck));
  }
  void fillWaitlist() override { subFillWaitlistPasses(); }
  void failedToStart(int deck) override {
    const udtPlayer& p = rec(deck);
    if (p.NotInCatalogue) return;
    step(kModule, "tmrAutoPlay_Timer", [&] {
      markUnplayable(cnDatabase(), p.TitleID, p.FilePath, QStringLiteral("it did not start playing"));
    });
  }
  void processEvents() override { QCoreApplication::processEvents(); }

 private:
  static const udtPlayer& rec(int deck) { return pv().Player[static_cast<size_t>(deck)]; }
};
// What AutoPlay's start leaves as the hands left it: a title loaded on a deck
// the start did not load, which AutoPlay plays when the title before it
// mixes out, and a tempo set by hand on either deck (AutoPlay's own loads
// play at the title's own tempo). Empty when there is nothing to say.
QString heldByHandText(int loadedNow) {
  DeckView& v = deckViewOrNone();
  QStringList parts;
  for (int d = 0; d < 2; ++d) {
    const udtPlayer& p = pv().Player[static_cast<size_t>(d)];
    if (!p.Loaded || d == loadedNow) continue;
    const double offset = -v.sliderValue(d, DeckView::Slider::Tempo) / 100.0;
    const QString tempo = std::abs(offset) >= 0.005
                              ? QStringLiteral(" at %1 BPM (its own tempo %2%3)")
                                    .arg(p.Bpm + offset, 0, 'f', 2)
                                    .arg(offset > 0 ? "+" : "")
                                    .arg(offset, 0, 'f', 2)
                              : QString();
    const QString player = QStringLiteral("Player %1").arg(d + 1);
    if (p.Playing) {
      if (!tempo.isEmpty()) parts << player + " plays on" + tempo + ", as set by hand";
    } else {
      parts << player + " holds \"" + p.Artist + " - " + p.Song + "\", loaded by hand, and plays it next" + tempo;
    }
  }
  return parts.isEmpty() ? QString() : "AutoPlay: " + parts.join("; ") + ".";
}
}  // namespace

namespace tvd {
AutoPlayEngine& autoPlayEngine() {
  static ProgramDecks decks;
  static AutoPlayEngine engine(decks);
  return engine;
}

QTimer& autoPlayTimer() {
  // Lives as long as the application; left alone at exit.
  static QTimer* timer = [] {
    auto* t = new QTimer(QCoreApplication::instance());
    t->setInterval(500);
    QObject::connect(t, &QTimer::timeout, [] { subAutoPlayTick(); });
    return t;
  }();
  return *timer;
}
}  // namespace tvd

void subFillWaitlistPasses() {
  PublicVariables& p = pv();
  for (p.intFillAttempt = 1; p.intFillAttempt >= 0; --p.intFillAttempt) {
    subLoadPlaylist();
    if (waitlist().Rows() >= 2) break;
    QCoreApplication::processEvents();
  }
}

void subStartStopAutoPlay() {
  DeckView& v = deckViewOrNone();
  PublicVariables& p = pv();
  auto run = [](auto&& body) { step(kModule, "subStartStopAutoPlay", body); };
  if (!autoPlayTimerRuns()) {
    run([&] {
      p.blnAutoPlayOn = true;
      subAutoPlayStarting();
      v.showTab(DeckView::Tab::Waitlist);
    });
    run([&] {
      if (waitlist().Rows() == 1) subFillWaitlistPasses();
    });
    if (waitlist().Rows() == 1) {
      // Says why, in the terms of the genre list and the catalogue.
      QString why;
      run([&] { why = fncAutoPlayUnavailableText(g_scheduledStart); });
      if (why.isEmpty()) why = "There are no titles available for AutoPlay based on your current Genre selection(s)!";
      // The schedule starts AutoPlay with nobody at the machine: a box would
      // wait for a click that never comes, so it says why on the window.
      if (g_scheduledStart) setNotice(kNoticeAutoStart, why);
      else MsgBox(why, vbCritical, kCaption);
      p.blnAutoPlayOn = false;
      return;
    }
    setNotice(kNoticeAutoStart, QString());
    autoPlayEngine().reset();
    int loadedNow = -1;
    run([&] {
      // A title that cannot be opened is skipped for the next one.
      if (!p.Player[0].Playing) {
        loadedNow = 0;
        autoPlayEngine().loadNext(0);
      } else if (!p.Player[1].Playing) {
        loadedNow = 1;
        autoPlayEngine().loadNext(1);
      }
    });
    QCoreApplication::processEvents();
    run([&] { autoPlayTimer().start(); });
    // What AutoPlay takes over from the hands: a title left on the other
    // deck plays next, as it stands.
    run([&] {
      const QString held = heldByHandText(loadedNow);
      if (!held.isEmpty()) sayOnWindow(held);
    });
    return;
  }

  run([&] {
    if (lenientNumber(setting("AutoPlay", "ClearListOnExit", "1")) == 1) subClearWaitlist();
  });
  run([&] { v.setAutoPlayButtonLit(false); });
  run([&] {
    v.showAutoPlayRule(false);
    v.hideAutoPlayPreview(true);
  });
  run([&] {
    autoPlayTimer().stop();
    p.blnAutoPlayOn = false;
    autoPlayEngine().reset();
    setNotice(kNoticeWaitlist, QString());
    subAutoPlayGenresChanged();  // off: the notice goes
  });
  for (int16_t deck = 0; deck < 2; ++deck) {
    run([&] {
      if (!p.Player[static_cast<size_t>(deck)].Playing) {
        subUnloadSong(deck);
        subResetPlayerWindow(deck);
      }
    });
  }
  run([&] { v.showTab(DeckView::Tab::Titles); });
}

void subAutoPlayTick() {
  autoPlayEngine().tick();
  // AP boxes changed by any road (the SQL window too) show at the next tick.
  subAutoPlayGenresChanged();
  // The tick refills an empty waitlist; when it is still empty nothing can be
  // drawn now. The next tick tries again; the window says so meanwhile.
  // With no genre ticked the whole catalogue was drawn from.
  const QString from = lastFillResult().genres.isEmpty() ? QStringLiteral("the catalogue")
                                                         : QStringLiteral("the genres ticked for AutoPlay");
  setNotice(kNoticeWaitlist, waitlist().Rows() == 1 ? "AutoPlay: the waitlist is empty and no title can be drawn "
                                                      "for it from " + from + ". Trying again every half second."
                                                    : QString());
  DeckView& v = deckViewOrNone();
  v.setAutoPlayButtonLit(!v.autoPlayButtonLit());
}

namespace {
AutoStartSwitch& autoStartSwitch() {
  static AutoStartSwitch s;
  return s;
}

// An opening whose AutoPlay found nothing to play is tried again while the
// hours last, so titles added or a genre ticked later still start the music.
bool g_autoStartPending = false;
QDateTime g_autoStartLastTry;
constexpr qint64 kAutoStartRetryMs = 30000;

void scheduledStart() {
  g_scheduledStart = true;
  subStartStopAutoPlay();
  g_scheduledStart = false;
  g_autoStartLastTry = appClock().now();
  g_autoStartPending = !pv().blnAutoPlayOn;
}
}  // namespace

void subAutoStartTick() {
  PublicVariables& p = pv();
  // Nothing without a window; a utility at work keeps the switch for when it is done.
  if (!deckView() || p.blnBusy || p.blnCuePointUtilityOn) return;
  step(kModule, "subAutoStartTick", [&] {
    const bool on = autoPlayTimerRuns() || p.blnAutoPlayOn;
    const AutoStartSchedule schedule = AutoStartSchedule::fromSettings();
    switch (autoStartSwitch().look(schedule, appClock().now(), on)) {
      case AutoStartSwitch::Action::SwitchOn:
        logNotice("AutoStart: opening hours, AutoPlay switched on.");
        if (!autoPlayTimerRuns()) scheduledStart();
        break;
      case AutoStartSwitch::Action::SwitchOff:
        g_autoStartPending = false;
        setNotice(kNoticeAutoStart, QString());
        logNotice("AutoStart: closing time, AutoPlay switched off.");
        // A paused deck's AutoPlay has its timer off: the button would start it.
        if (autoPlayTimerRuns()) subStartStopAutoPlay();
        break;
      case AutoStartSwitch::Action::None:
        if (!g_autoStartPending) break;
        if (on) {  // started by the button meanwhile
          g_autoStartPending = false;
          setNotice(kNoticeAutoStart, QString());
        } else if (!schedule.isOpen(appClock().now())) {
          g_autoStartPending = false;
          setNotice(kNoticeAutoStart, QString());
        } else if (g_autoStartLastTry.msecsTo(appClock().now()) >= kAutoStartRetryMs) {
          scheduledStart();
        }
        break;
    }
  });
}

void subStartAutoStartSchedule() {
  static QTimer* timer = nullptr;
  if (!timer) {
    timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(1000);
    QObject::connect(timer, &QTimer::timeout, [] { subAutoStartTick(); });
  }
  // The program's start looks afresh: inside opening hours AutoPlay goes on.
  autoStartSwitch() = AutoStartSwitch();
  subAutoStartTick();
  timer->start();
}
