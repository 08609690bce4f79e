/*
 * Lets the deck procedures work the main window's widgets through the DeckView interface. A call
 * names a deck and often a kind of text, LED or slider; private lookups turn the pair into a
 * widget and the call is handed on to it, while slider events go to the window's own handlers. The
 * view holds only a reference to the window, so it must be registered while the window lives and
 * taken back before the window goes.
 */
#include "mainwindow/deckswindow.h"

#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <memory>

#include "decks/deckview.h"
#include "decks/mdlAutoPlay.h"
#include "mainwindow/frmMain.h"
#include "mainwindow/frmMainLayout.h"

namespace {

using tvd::DeckView;

// The AutoPlay button's two looks: resting, and its blink while AutoPlay runs.
constexpr int64_t kRestFace = 0xC0;
constexpr int64_t kRestText = 0xE0E0E0;
constexpr int64_t kBlinkFace = 0xFFFF;
constexpr int64_t kBlinkText = 0;

// The deck argument is used directly as an index into the window's widget arrays. at() only
// changes its type and checks no range, so callers must pass a valid deck.
class DeckWindow : public DeckView {
 public:
  explicit DeckWindow(frmMain& m) : m_(m) {}

  tvd::audio::AudioPlayer* player(int deck) override { return m_.AudioPlayer[at(deck)]; }

  QString text(int deck, Text which) const override { return label(deck, which)->text(); }
  void setText(int deck, Text which, const QString& text) override { label(deck, which)->setText(text); }
  void showText(int deck, Text which, bool visible) override { label(deck, which)->setVisible(visible); }
  // The colour number is also kept in the ForeColor property, where it can be read back without
  // parsing CSS. The style sheet is replaced whole, so other styling set on the label itself would
  // be lost here.
  void setTextColour(int deck, Text which, int64_t colour) override {
    QLabel* l = label(deck, which);
    l->setProperty("ForeColor", QVariant::fromValue<qlonglong>(colour));
    l->setStyleSheet("color: " + colourCss(colour) + ";");
  }

  QString led(int deck, Led which) const override { return ledLabel(deck, which)->Caption(); }
  void setLed(int deck, Led which, const QString& caption) override { ledLabel(deck, which)->setCaption(caption); }
  // The panels named Tenths receive hundredths. Each panel pads to two digits, so 7 hundredths
  // shows as 07.
  void setTimeDigits(int deck, const TimeDigits& played, const TimeDigits& left) override {
    const size_t d = at(deck);
    m_.lblCurrentMinutes[d]->setValue(played.minutes);
    m_.lblCurrentSeconds[d]->setValue(played.seconds);
    m_.lblCurrentTenths[d]->setValue(played.hundredths);
    m_.lblRemainMinutes[d]->setValue(left.minutes);
    m_.lblRemainSeconds[d]->setValue(left.seconds);
    m_.lblRemainTenths[d]->setValue(left.hundredths);
  }

  int sliderValue(int deck, Slider which) const override { return slider(deck, which)->Value(); }
  void setSliderValue(int deck, Slider which, int value) override { slider(deck, which)->setValue(value); }
  int sliderMax(int deck, Slider which) const override { return slider(deck, which)->Max(); }
  void setSliderMax(int deck, Slider which, int max) override { slider(deck, which)->setMax(max); }
  void setThumbColour(int deck, Slider which, int64_t colour) override { slider(deck, which)->setThumbColor(colour); }
  // Calls the window's handler directly, so the deck code can run the tracking step without the
  // slider emitting a signal.
  void sliderTracked(int deck, Slider which) override {
    const int d = static_cast<int>(at(deck));
    switch (which) {
      case Slider::Position:
        m_.sldPos_OnTrack(d);
        break;
      case Slider::Tempo:
        m_.sldBpm_OnTrack(d);
        break;
      case Slider::Volume:
        m_.sldVolume_OnTrack(d);
        break;
    }
  }
  void sliderReleased(int deck, Slider which) override {
    const int d = static_cast<int>(at(deck));
    switch (which) {
      case Slider::Position:
        m_.sldPos_OnTrackEnd(d);
        break;
      case Slider::Tempo:
        m_.sldBpm_OnTrackEnd(d);
        break;
      case Slider::Volume:
        m_.sldVolume_OnTrackEnd(d);
        break;
    }
  }
  void tempoChanged(int deck) override { m_.sldBpm_OnChange(static_cast<int>(at(deck))); }

  void setLamps(int deck, int64_t cue, int64_t play) override {
    m_.cmdCue[at(deck)]->setLampColor(cue);
    m_.cmdPlay[at(deck)]->setLampColor(play);
  }
  // Without repaint the look still follows, because a shown meter redraws itself on its own 50 ms
  // timer.
  void setMetersResting(int deck, bool resting, bool repaint) override {
    for (LevelMeter* meter : {m_.lvlLeft[at(deck)], m_.lvlRight[at(deck)]}) {
      meter->setMeterSettingA(resting ? 32768 : 0);
      meter->setMeterSettingB(resting ? 32768 : 0);
      meter->setMeterSettingC(resting ? 128 : 0);
      if (repaint) meter->Refresh();
    }
  }
  // Both edges get the same colour, which gives the button a plain frame instead of a raised one.
  // A slot without a button is ignored.
  void setCueSlotLook(int deck, int slot, int64_t face, int64_t edges) override {
    ColourButton* b = m_.cmdCuePoint(static_cast<int>(at(deck)), slot);
    if (!b) return;
    b->setBackColor(face);
    b->setHighlightColor(edges);
    b->setShadowColor(edges);
  }
  void startMonitor(int deck) override { m_.tmrPlaying[at(deck)]->start(); }
  // Stops more than startMonitor starts: the deck's cue, play and position thumb timers end too,
  // so none of them fires on afterwards. The colours they last set are left as they are.
  void stopMonitor(int deck) override {
    const size_t d = at(deck);
    m_.tmrPlaying[d]->stop();
    m_.tmrCueButton[d]->stop();
    m_.tmrPlayButton[d]->stop();
    m_.tmrPosThumb[d]->stop();
  }
  // Acts on both decks and the two tab widgets together. The play and cue buttons and the sliders
  // are not in the list, so they keep their state.
  void enableDeckControls(bool enabled) override {
    for (size_t d = 0; d < 2; ++d) {
      for (QWidget* w : std::initializer_list<QWidget*>{m_.cmdLoad[d], m_.cmdUnload[d], m_.cmdFileLoad[d],
                                                        m_.cmdSeekReverse[d], m_.cmdSeekForward[d]})
        if (w) w->setEnabled(enabled);
      for (int slot = 1; slot <= 5; ++slot)
        if (QWidget* w = m_.cmdCuePoint(static_cast<int>(d), slot)) w->setEnabled(enabled);
    }
    m_.tabDB->setEnabled(enabled);
    m_.tabGenre->setEnabled(enabled);
  }

  // Rows() counts the header row, so a grid reporting 11 rows lists 10 titles.
  int titlesListed() const override { return m_.grdTitles->Rows() - 1; }
  // The order is that of selecting, not of the grid: row 5 picked before row 2 gives 5, 2. These
  // are grid rows from 1, which titleCell takes unchanged.
  QVector<int> selectedTitleRows() const override { return m_.grdTitles->SelectedRowsInSelectionOrder(); }
  QString titleCell(int row, int column) const override { return m_.grdTitles->TextMatrix(row, column); }
  tvd::WaitlistRows& waitlistRows() override { return *m_.waitlistRows; }
  // This is the model itself, so its rows count from 0 with no header row, unlike those titleCell
  // takes.
  const QAbstractItemModel* playListRows() const override { return m_.grdPlayList->model(); }

  int shownTab() const override { return m_.tabDB->currentIndex(); }
  // The enum value is used as the tab index, so the order of Tab and the order of the pages must
  // match.
  void showTab(Tab tab) override { m_.tabDB->setCurrentIndex(static_cast<int>(tab)); }

  // The label is placed after its text is set and before it is shown, so it does not appear at an
  // outdated position. An empty text hides it.
  void showNotice(const QString& text) override {
    if (!m_.lblNotice) return;
    m_.lblNotice->setText(text);
    m_.lblNotice->setToolTip(text);
    m_.placeNotice();
    m_.lblNotice->setVisible(!text.isEmpty());
  }
  void setAutoPlayRule(const QString& text) override { m_.lblPullDateInfo->setText(text); }
  void showAutoPlayRule(bool visible) override { m_.lblPullDateInfo->setVisible(visible); }
  // With clear, the colour goes back to white along with the text; otherwise both survive behind
  // the hidden label.
  void hideAutoPlayPreview(bool clear) override {
    if (clear) {
      m_.lblPreview->setStyleSheet("color: #ffffff;");
      m_.lblPreview->setText(QString());
    }
    m_.lblPreview->setVisible(false);
  }
  // The state is read from the button's colour, not from a flag. A button whose BackColor was
  // never set counts as unlit, and one with a face other than the resting one as lit.
  bool autoPlayButtonLit() const override {
    const QVariant face = m_.cmdOpts[5]->property("BackColor");
    return face.isValid() && face.toLongLong() != kRestFace;
  }
  void setAutoPlayButtonLit(bool lit) override {
    tvd::setButtonColours(m_.cmdOpts[5], lit ? kBlinkFace : kRestFace, lit ? kBlinkText : kRestText, 3, 0x808080, 0);
  }
  void restoreFocus() override { subSetFocus(); }

  // The dialog object belongs to the window and is reused, so these fields are filled in for each
  // question. CancelError makes a cancel leave by exception; without it the unchanged q.fileName
  // would be returned as if the user had chosen it.
  QString askFile(const FileQuestion& q) override {
    FileDialog& dlg = m_.dlgFile;
    dlg.DialogTitle = q.title;
    dlg.Filter = q.filter;
    dlg.CancelError = true;
    dlg.InitDir = q.initDir;
    dlg.FileName = q.fileName;
    if (q.save) dlg.ShowSave(&m_);
    else dlg.ShowOpen(&m_);
    return dlg.FileName;
  }

  // A window whose top is at 100 with a panel bottom of 299 gives 399. Without a panel a third of
  // the height stands in: top 100 and height 900 give 400.
  int belowDecks() const override {
    const QWidget* panel = m_.pnlPlayer[0];
    return panel ? m_.geometry().top() + panel->geometry().bottom() : m_.geometry().top() + m_.height() / 3;
  }
  bool windowMinimized() const override { return m_.isMinimized(); }

 private:
  static size_t at(int deck) { return static_cast<size_t>(deck); }
  // BitRate leaves the switch for the final return, so there is a result on every path. With no
  // default, a compiler can warn when a new Text value is not handled; ledLabel and slider follow
  // the same pattern.
  QLabel* label(int deck, Text which) const {
    const size_t d = at(deck);
    switch (which) {
      case Text::Artist:
        return m_.lblArtist[d];
      case Text::Title:
        return m_.lblTitle[d];
      case Text::Version:
        return m_.lblVersion[d];
      case Text::Status:
        return m_.lblPlayerStatus[d];
      case Text::LastPlayed:
        return m_.lblLastPlayed[d];
      case Text::TimesPlayed:
        return m_.lblTimesPlayed[d];
      case Text::BitRate:
        break;
    }
    return m_.lblBitRate[d];
  }
  LedLabel* ledLabel(int deck, Led which) const {
    const size_t d = at(deck);
    switch (which) {
      case Led::CurrentTime:
        return m_.ledCurrentTime[d];
      case Led::RemainTime:
        return m_.ledRemainTime[d];
      case Led::Bpm:
        break;
    }
    return m_.ledBpm[d];
  }
  DeckSlider* slider(int deck, Slider which) const {
    const size_t d = at(deck);
    switch (which) {
      case Slider::Position:
        return m_.sldPos[d];
      case Slider::Tempo:
        return m_.sldBpm[d];
      case Slider::Volume:
        break;
    }
    return m_.sldVolume[d];
  }

  frmMain& m_;
};

// Owns the one view; the decks are given only a plain pointer to it.
std::unique_ptr<DeckWindow> g_view;

}  // namespace

void registerDeckWindow(frmMain& window) {
  g_view = std::make_unique<DeckWindow>(window);
  tvd::setDeckView(g_view.get());
}

// The decks' pointer is cleared before the view is destroyed, so they are never left holding a
// dead one.
void unregisterDeckWindow() {
  tvd::setDeckView(nullptr);
  g_view.reset();
}

// The window's AutoPlay timer member stays for callers that step AutoPlay by
// hand; AutoPlay's own timer lives with the decks.
void frmMain::tmrAutoPlay_Timer() { subAutoPlayTick(); }
