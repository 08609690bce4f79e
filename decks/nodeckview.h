/*
 * Stands in for the window by overriding DeckView's calls: setters drop what they are given, and
 * most getters answer with a fixed empty, zero or false value. State is kept in two places, the
 * audio players and the waitlist, and both live as long as the view. A value written through a
 * setter therefore never reads back, so callers cannot use the view to remember anything.
 */
#pragma once
// A deck view that shows nothing: the decks' records and players work, the
// titles list is empty and the waitlist is the decks' own. The decks use it
// while no window is registered; a fake of a test overrides what it records.
#include <QAbstractItemModel>
#include <array>
#include <memory>

#include "decks/deckview.h"
#include "decks/waitlist.h"
#include "platform/apperror.h"
#include "platform/audio/audioplayer.h"

namespace tvd {

class NoDeckView : public DeckView {
 public:
  // Creates the deck's player on the first request and returns the same one afterwards. The view
  // keeps ownership, and deck must be 0 or 1 because it indexes the array unchecked.
  audio::AudioPlayer* player(int deck) override {
    auto& p = players_[static_cast<size_t>(deck)];
    if (!p) p = std::make_unique<audio::AudioPlayer>();
    return p.get();
  }
  QString text(int, Text) const override { return QString(); }
  void setText(int, Text, const QString&) override {}
  void showText(int, Text, bool) override {}
  void setTextColour(int, Text, int64_t) override {}
  QString led(int, Led) const override { return QString(); }
  void setLed(int, Led, const QString&) override {}
  void setTimeDigits(int, const TimeDigits&, const TimeDigits&) override {}
  // A bend of 100 reads 0 before and 0 after, so moveSlider reports 0 and the release has nothing
  // to take back.
  int sliderValue(int, Slider) const override { return 0; }
  void setSliderValue(int, Slider, int) override {}
  int sliderMax(int, Slider) const override { return 0; }
  void setSliderMax(int, Slider, int) override {}
  void setThumbColour(int, Slider, int64_t) override {}
  void sliderTracked(int, Slider) override {}
  void sliderReleased(int, Slider) override {}
  void tempoChanged(int) override {}
  void setLamps(int, int64_t, int64_t) override {}
  void setMetersResting(int, bool, bool) override {}
  void setCueSlotLook(int, int, int64_t, int64_t) override {}
  void startMonitor(int) override {}
  void stopMonitor(int) override {}
  void enableDeckControls(bool) override {}
  int titlesListed() const override { return 0; }
  // With no selection, subAddTitleToWaitlist returns before it reads any cell.
  QVector<int> selectedTitleRows() const override { return {}; }
  QString titleCell(int, int) const override { return QString(); }
  WaitlistRows& waitlistRows() override { return waitlist_; }
  // Null rather than an empty model, so callers must check before dereferencing.
  const QAbstractItemModel* playListRows() const override { return nullptr; }
  int shownTab() const override { return 0; }
  void showTab(Tab) override {}
  void showNotice(const QString&) override {}
  void setAutoPlayRule(const QString&) override {}
  void showAutoPlayRule(bool) override {}
  void hideAutoPlayPreview(bool) override {}
  bool autoPlayButtonLit() const override { return false; }
  void setAutoPlayButtonLit(bool) override {}
  void restoreFocus() override {}
  // Throws instead of returning an empty path, so the caller's code after the question is skipped
  // as on a cancel.
  QString askFile(const FileQuestion&) override { throw AppError(kFileCancelled, "Cancel was selected."); }
  int belowDecks() const override { return 200; }
  bool windowMinimized() const override { return false; }

 private:
  std::array<std::unique_ptr<audio::AudioPlayer>, 2> players_;
  WaitlistRows waitlist_;
};

}  // namespace tvd
