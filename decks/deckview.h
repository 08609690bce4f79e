#pragma once
// What the decks show, and what they need of the window around them. The
// main window implements this over its widgets and registers it; the deck
// procedures speak only to it. With no window registered the decks keep
// their records and players and show nothing.
//
// Decks are numbered 0 and 1; colours are colour numbers (red + 256 * green
// + 65536 * blue).
#include <QString>
#include <QVector>
#include <cstdint>

class QAbstractItemModel;

namespace tvd {
namespace audio {
class AudioPlayer;
}
class WaitlistRows;

class DeckView {
 public:
  virtual ~DeckView() = default;

  // ---- one deck

  // The deck's player (the window builds it with the deck's panel).
  virtual audio::AudioPlayer* player(int deck) = 0;

  // The deck's lines of text.
  enum class Text { Artist, Title, Version, Status, LastPlayed, TimesPlayed, BitRate };
  virtual QString text(int deck, Text which) const = 0;
  virtual void setText(int deck, Text which, const QString& text) = 0;
  virtual void showText(int deck, Text which, bool visible) = 0;
  virtual void setTextColour(int deck, Text which, int64_t colour) = 0;

  // The LED displays: time played, time left, tempo.
  enum class Led { CurrentTime, RemainTime, Bpm };
  virtual QString led(int deck, Led which) const = 0;
  virtual void setLed(int deck, Led which, const QString& caption) = 0;
  // The digit panels of the time played and the time left.
  struct TimeDigits {
    int minutes = 0, seconds = 0, hundredths = 0;
  };
  virtual void setTimeDigits(int deck, const TimeDigits& played, const TimeDigits& left) = 0;

  // The position, tempo and volume sliders. A put by code raises the
  // slider's change event only; tracked/released run what a person's drag
  // and its release run.
  enum class Slider { Position, Tempo, Volume };
  virtual int sliderValue(int deck, Slider which) const = 0;
  virtual void setSliderValue(int deck, Slider which, int value) = 0;
  virtual int sliderMax(int deck, Slider which) const = 0;
  virtual void setSliderMax(int deck, Slider which, int max) = 0;
  virtual void setThumbColour(int deck, Slider which, int64_t colour) = 0;
  virtual void sliderTracked(int deck, Slider which) = 0;
  virtual void sliderReleased(int deck, Slider which) = 0;
  // The tempo slider's change handler, which hands the tempo to the player
  // and the display.
  virtual void tempoChanged(int deck) = 0;

  // The lamps of the Cue and Play buttons.
  virtual void setLamps(int deck, int64_t cue, int64_t play) = 0;
  // The level meters: at rest (cued or empty) or showing the player's levels.
  virtual void setMetersResting(int deck, bool resting, bool repaint) = 0;
  // Cue slot button 1 to 5: its face and the colour of its edges.
  virtual void setCueSlotLook(int deck, int slot, int64_t face, int64_t edges) = 0;
  // The deck monitor, which runs while a title is loaded; stopping it also
  // stops the lamps' and the position thumb's blinking.
  virtual void startMonitor(int deck) = 0;
  virtual void stopMonitor(int deck) = 0;
  // The load, unload, file, seek and cue slot buttons of both decks and the
  // two tab strips (off while the cue point utility works).
  virtual void enableDeckControls(bool enabled) = 0;

  // ---- the window around the decks

  // The titles list: how many titles it shows, which rows are selected
  // (numbered from 1) and a cell's text as shown (columns of TitleColumn).
  virtual int titlesListed() const = 0;
  virtual QVector<int> selectedTitleRows() const = 0;
  virtual QString titleCell(int row, int column) const = 0;
  // The waitlist's rows (the window shows them in its waitlist grid).
  virtual WaitlistRows& waitlistRows() = 0;
  // The rows of the current play list (the history tab), nullptr without one.
  virtual const QAbstractItemModel* playListRows() const = 0;

  // The catalogue's tabs: titles, waitlist, current play list.
  enum class Tab { Titles = 0, Waitlist = 1, PlayList = 2 };
  // The tab shown, by its number (Tab's, or another tab's).
  virtual int shownTab() const = 0;
  virtual void showTab(Tab tab) = 0;

  // The notice line (empty: hidden).
  virtual void showNotice(const QString& text) = 0;
  // AutoPlay's selection rule line, its preview, and its button's blink.
  virtual void setAutoPlayRule(const QString& text) = 0;
  virtual void showAutoPlayRule(bool visible) = 0;
  // Hides the preview; `clear` also empties it and puts back its white text.
  virtual void hideAutoPlayPreview(bool clear) = 0;
  virtual bool autoPlayButtonLit() const = 0;
  virtual void setAutoPlayButtonLit(bool lit) = 0;
  // Gives the keyboard back to where the window keeps it.
  virtual void restoreFocus() = 0;

  // Asks for a file. Returns the name chosen; throws the cancel error
  // (kFileCancelled) when the person cancels.
  struct FileQuestion {
    QString title, filter, initDir, fileName;
    bool save = false;
  };
  static constexpr int32_t kFileCancelled = 32755;
  virtual QString askFile(const FileQuestion& question) = 0;

  // Where a window of the decks sits: the screen's y just below the deck panels.
  virtual int belowDecks() const = 0;
  virtual bool windowMinimized() const = 0;
};

// The window's view of the decks; nullptr while no window is there.
void setDeckView(DeckView* view);
DeckView* deckView();
// The registered view, else one that shows nothing (and has two players of
// its own and an empty waitlist).
DeckView& deckViewOrNone();

}  // namespace tvd
