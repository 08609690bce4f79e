// The main window's deck handlers: the players' events, the deck monitor and
// blink timers, the transport buttons and the sliders.
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <algorithm>

#include "catalogue/titlerowsview.h"
#include "decks/deckaccess.h"
#include "decks/mdlDecks.h"
#include "decks/mdlNotices.h"
#include "decks/mdlWaitlist.h"
#include "decks/waitlist.h"
#include "mainwindow/frmMain.h"
#include "platform/apperror.h"
#include "platform/audio/audioplayer.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/settings.h"
#include "startup/mdlDatabase.h"
#include "startup/mdlPublic.h"

using namespace tvd;

namespace {
constexpr const char* kModule = "frmMain";

// The time of a play's start on both clocks: the time of day the deck record
// has always kept, and the monotonic time the 60-second count runs on (so
// midnight or a change of the system time cannot lose a count).
void notePlayStart(udtPlayer& p) {
  p.PlayStartTimer = secondsSinceMidnight();
  p.PlayStartMono = std::max<int64_t>(1, appClock().monotonicMs());
}

void clearPlayStart(udtPlayer& p) {
  p.PlayStartTimer = 0;
  p.PlayStartMono = 0;
}
}  // namespace

ColourButton* frmMain::cmdCuePoint(int Index, int Slot) const {
  if (Index < 0 || Index > 1) return nullptr;
  const std::array<ColourButton*, 2>* arrays[5] = {&cmdCuePoint01, &cmdCuePoint02, &cmdCuePoint03, &cmdCuePoint04,
                                                   &cmdCuePoint05};
  return Slot >= 1 && Slot <= 5 ? (*arrays[Slot - 1])[static_cast<size_t>(Index)] : nullptr;
}

void frmMain::wireDeck(int deck) {
  tvd::audio::AudioPlayer* player = AudioPlayer[deck];
  connect(player, &tvd::audio::AudioPlayer::OnPlay, this, [this, deck] { AudioPlayer_OnPlay(deck); });
  connect(player, &tvd::audio::AudioPlayer::OnStop, this, [this, deck] { AudioPlayer_OnStop(deck); });
  connect(player, &tvd::audio::AudioPlayer::OnPause, this, [this, deck] { AudioPlayer_OnPause(deck); });
  connect(player, &tvd::audio::AudioPlayer::OnResume, this, [this, deck] { AudioPlayer_OnResume(deck); });

  connect(tmrPlaying[deck], &QTimer::timeout, this, [this, deck] { tmrPlaying_Timer(deck); });
  connect(tmrPlayButton[deck], &QTimer::timeout, this, [this, deck] { tmrPlayButton_Timer(deck); });
  connect(tmrCueButton[deck], &QTimer::timeout, this, [this, deck] { tmrCueButton_Timer(deck); });
  connect(tmrPosThumb[deck], &QTimer::timeout, this, [this, deck] { tmrPosThumb_Timer(deck); });

  connect(cmdPlay[deck], &QPushButton::clicked, this, [this, deck] { cmdPlay_Click(deck); });
  connect(cmdCue[deck], &QPushButton::clicked, this, [this, deck] { cmdCue_Click(deck); });
  connect(cmdSeekForward[deck], &MouseButton::MouseDown, this,
          [this, deck](int button) { cmdSeekForward_MouseDown(deck, button); });
  connect(cmdSeekReverse[deck], &MouseButton::MouseDown, this,
          [this, deck](int button) { cmdSeekReverse_MouseDown(deck, button); });
  connect(cmdUnload[deck], &QPushButton::clicked, this, [this, deck] { cmdUnload_Click(deck); });
  connect(cmdLoad[deck], &QPushButton::clicked, this, [this, deck] { cmdLoad_Click(deck); });
  connect(cmdFileLoad[deck], &QPushButton::clicked, this, [this, deck] { cmdFileLoad_Click(deck); });
  for (int slot = 1; slot <= 5; ++slot)
    connect(cmdCuePoint(deck, slot), &ColourButton::MouseDown, this,
            [this, deck, slot](int button) { cmdCuePoint_MouseDown(deck, slot, button); });

  connect(sldPos[deck], &DeckSlider::OnTrack, this, [this, deck] { sldPos_OnTrack(deck); });
  connect(sldPos[deck], &DeckSlider::OnTrackEnd, this, [this, deck] { sldPos_OnTrackEnd(deck); });
  connect(sldVolume[deck], &DeckSlider::OnTrack, this, [this, deck] { sldVolume_OnTrack(deck); });
  connect(sldVolume[deck], &DeckSlider::OnTrackEnd, this, [this, deck] { sldVolume_OnTrackEnd(deck); });
  connect(sldBpm[deck], &DeckSlider::OnChange, this, [this, deck] { sldBpm_OnChange(deck); });
  wireTempo(deck);
}

// ---------------------------------------------------------- player events

void frmMain::AudioPlayer_OnPlay(int Index) {
  udtPlayer& p = deckRecord(static_cast<int16_t>(Index));
  p.Hold = kFalse;
  p.Playing = kTrue;
  p.Paused = kFalse;
  p.Stopped = kFalse;
  notePlayStart(p);
  // A start is a new play (a resume goes on with the same one).
  p.Counted = kFalse;
  ledCurrentTime[Index]->setLedStyle(2);
  ledRemainTime[Index]->setLedStyle(2);
  // A deck heard by nobody (no sound device) plays no title to count.
  if (pv().blnAutoPlayOn && !p.NotInCatalogue && !AudioPlayer[Index]->PlaysSilently())
    subAddTitleToPlaylist(static_cast<int16_t>(Index));
}

void frmMain::AudioPlayer_OnStop(int Index) {
  udtPlayer& p = deckRecord(static_cast<int16_t>(Index));
  p.Hold = kFalse;
  p.Playing = kFalse;
  p.Paused = kFalse;
  p.Stopped = kTrue;
  clearPlayStart(p);
  ledCurrentTime[Index]->setLedStyle(0);
  ledRemainTime[Index]->setLedStyle(0);
  if (pv().blnAutoPlayOn) {
    subUnloadSong(static_cast<int16_t>(Index));
    subResetPlayerWindow(static_cast<int16_t>(Index));
  }
}

void frmMain::AudioPlayer_OnPause(int Index) {
  udtPlayer& p = deckRecord(static_cast<int16_t>(Index));
  p.Hold = kFalse;
  p.Playing = kFalse;
  p.Paused = kTrue;
  p.Stopped = kFalse;
  clearPlayStart(p);
  ledCurrentTime[Index]->setLedStyle(0);
  ledRemainTime[Index]->setLedStyle(0);
}

void frmMain::AudioPlayer_OnResume(int Index) {
  udtPlayer& p = deckRecord(static_cast<int16_t>(Index));
  p.Hold = kFalse;
  p.Playing = kTrue;
  p.Paused = kFalse;
  p.Stopped = kFalse;
  notePlayStart(p);
  ledCurrentTime[Index]->setLedStyle(2);
  ledRemainTime[Index]->setLedStyle(2);
  // AutoPlay counts every title it starts as it starts. A title loaded and
  // paused by hand before its play was counted is resumed, not started, when
  // AutoPlay takes it up: it is counted now, once.
  if (pv().blnAutoPlayOn && !p.Counted && !p.NotInCatalogue && !AudioPlayer[Index]->PlaysSilently())
    subAddTitleToPlaylist(static_cast<int16_t>(Index));
}

// ------------------------------------------------------------ deck monitor

void frmMain::tmrPlaying_Timer(int Index) {
  constexpr const char* proc = "tmrPlaying_Timer";
  const auto deck = static_cast<int16_t>(Index);
  int d = 0;
  if (!step(kModule, proc, [&] { d = deckNumber(deck); })) return;
  PublicVariables& pub = pv();
  udtPlayer& p = pub.Player[static_cast<size_t>(d)];
  tvd::audio::AudioPlayer& player = *AudioPlayer[d];

  // 1. Hold repeats the stretch after the hold position; otherwise the
  // position slider follows the player.
  step(kModule, proc, [&] {
    if (p.Hold) {
      clearPlayStart(p);
      player.setPosition(p.MarkPos);
    } else if (!sldPos[d]->isSliderDown()) {
      // A thumb the operator holds is his: the drag moves the player.
      sldPos[d]->setValue(player.Position());
    }
  });
  // 2. A play by hand counts after 60 seconds without a pause, hold or stop,
  // also when AutoPlay was switched on meanwhile and took the deck over; a
  // play already counted (AutoPlay counts its titles as it starts them) is
  // not counted again, whatever was switched since.
  step(kModule, proc, [&] {
    if (p.PlayStartMono != 0 && appClock().monotonicMs() - p.PlayStartMono >= 60000) {
      clearPlayStart(p);
      if (!p.Counted && !p.NotInCatalogue && !player.PlaysSilently()) subAddTitleToPlaylist(deck);
    }
  });
  // 3. Play lamp.
  step(kModule, proc, [&] {
    if (!tmrPlayButton[d]->isActive() && p.Playing && !p.Hold) {
      tmrPlayButton[d]->start();
    } else if (tmrPlayButton[d]->isActive() && (!p.Playing || p.Hold)) {
      tmrPlayButton[d]->stop();
      cmdPlay[d]->setLampColor(0xC000);
    }
  });
  // 4. Cue lamp.
  step(kModule, proc, [&] {
    if (!tmrCueButton[d]->isActive() && (p.Hold || p.Paused)) {
      tmrCueButton[d]->start();
    } else if (tmrCueButton[d]->isActive() && !p.Hold && !p.Paused) {
      tmrCueButton[d]->stop();
      cmdCue[d]->setLampColor(0xC0);
    }
  });
  // 5. The last 31 seconds.
  step(kModule, proc, [&] {
    const int position = player.Position();
    const int length = player.Length();
    if (position >= length - 31000) {
      if (!tmrPosThumb[d]->isActive()) tmrPosThumb[d]->start();
    } else if (tmrPosThumb[d]->isActive()) {
      tmrPosThumb[d]->stop();
      sldPos[d]->setThumbColor(0xC00000);
    }
  });
  // 6. Status text.
  step(kModule, proc, [&] {
    QString status;
    if (p.Hold) status = "Cueing";
    else if (p.Seeking) status = "Seeking";
    else if (p.Playing && pub.blnAutoPlayOn) status = "Playing (AutoPlay Enabled)";
    else if (p.Playing) status = "Playing";
    else if (p.Paused) status = "Paused/Cued";
    else status = "Stopped";
    // Said on the deck as long as it lasts: the output found no sound device.
    if (AudioPlayer[d] && AudioPlayer[d]->PlaysSilently()) status += "  (no sound device: silent)";
    lblPlayerStatus[d]->setText(status);
  });
  // The window and the log say once that the sound device is gone, and when it is back.
  step(kModule, proc, [&] { watchSoundDevices(); });
  // 7. Time displays.
  subDisplayTime(deck);
  step(kModule, proc, [&] { subDisplayPosition(deck); });
}

void frmMain::tmrPlayButton_Timer(int Index) {
  LampButton* b = cmdPlay[static_cast<size_t>(deckNumber(static_cast<int16_t>(Index)))];
  b->setLampColor(b->LampColor() == 0xC000 ? 0x4000 : 0xC000);
}

void frmMain::tmrCueButton_Timer(int Index) {
  LampButton* b = cmdCue[static_cast<size_t>(deckNumber(static_cast<int16_t>(Index)))];
  b->setLampColor(b->LampColor() == 0xC0 ? 0x80 : 0xC0);
}

void frmMain::tmrPosThumb_Timer(int Index) {
  DeckSlider* s = sldPos[static_cast<size_t>(deckNumber(static_cast<int16_t>(Index)))];
  s->setThumbColor(s->ThumbColor() == 0xFF ? 0x40 : 0xFF);
}

// ----------------------------------------------------------------- buttons

void frmMain::cmdPlay_Click(int Index) {
  if (pv().blnBusy) return;
  subPlayButton(static_cast<int16_t>(Index));
  subSetFocus();
}

void frmMain::cmdCue_Click(int Index) {
  if (pv().blnBusy) return;
  // While AutoPlay's timer runs the Cue button switches AutoPlay off.
  if (tvd::autoPlayTimerRuns()) cmdOpts_Click(5);
  else subCueButton(static_cast<int16_t>(Index));
  subSetFocus();
}

void frmMain::cmdSeekForward_MouseDown(int Index, int Button) {
  if (pv().blnBusy) return;
  if (deckRecord(static_cast<int16_t>(Index)).Hold) subSeekForward(static_cast<int16_t>(Index), Button == 1 ? 50 : 25, false);
  subSetFocus();
}

void frmMain::cmdSeekReverse_MouseDown(int Index, int Button) {
  if (pv().blnBusy) return;
  if (deckRecord(static_cast<int16_t>(Index)).Hold) {
    if (Button == 1) subSeekReverse(static_cast<int16_t>(Index), 50, false);
    else if (Button == 2) subSeekReverse(static_cast<int16_t>(Index), 25, false);
  }
  subSetFocus();
}

void frmMain::cmdUnload_Click(int Index) {
  if (pv().blnBusy) return;
  if (!deckRecord(static_cast<int16_t>(Index)).Playing) {
    subUnloadSong(static_cast<int16_t>(Index));
    subResetPlayerWindow(static_cast<int16_t>(Index));
  }
  subSetFocus();
}

void frmMain::cmdLoad_Click(int Index) {
  PublicVariables& pub = pv();
  if (pub.blnBusy) return;
  if (!deckRecord(static_cast<int16_t>(Index)).Playing) {
    if (pub.blnAutoPlayOn || tabDB->currentIndex() == 1) {
      if (waitlistRows->Rows() >= 2) subLoadSongFromWaitlist(static_cast<int16_t>(Index), waitlistRows->Row());
    } else {
      subLoadSelectedTitle(static_cast<int16_t>(Index));
    }
  }
  subSetFocus();
}

void frmMain::cmdFileLoad_Click(int Index) {
  PublicVariables& pub = pv();
  if (pub.blnBusy) return;
  if (!pub.blnAutoPlayOn) {
    step(
        kModule, "cmdFileLoad_Click",
        [&] {
          if (deckRecord(static_cast<int16_t>(Index)).Playing) return;
          dlgFile.DialogTitle = "Open an Mp3 file";
          dlgFile.Filter = " (*.mp3) |*.mp3";
          dlgFile.CancelError = true;
          dlgFile.FileName.clear();
          const QString folder = setting("System", "Mp3_Folder", Paths::homeDir());
          dlgFile.InitDir = QDir(folder).exists() ? folder : QString();
          dlgFile.ShowOpen(this);
          QCoreApplication::processEvents();
          if (dlgFile.FileName.isEmpty()) return;
          saveSetting("System", "Mp3_Folder", QFileInfo(dlgFile.FileName).absolutePath());
          subLoadSong(static_cast<int16_t>(Index), dlgFile.FileName, true, 0);
        },
        {FileDialog::kCancelError});
  }
  subSetFocus();
}

void frmMain::cmdCuePoint_MouseDown(int Index, int Slot, int Button) {
  if (pv().blnBusy) return;
  // Any other button offers to reset the selected slot, not the clicked one.
  if (Button == 1) subCuePointClick(static_cast<int16_t>(Index), static_cast<int16_t>(Slot));
  else subResetCuePoint(static_cast<int16_t>(Index));
  subSetFocus();
}

// ----------------------------------------------------------------- sliders

void frmMain::sldPos_OnTrack(int Index) {
  step(kModule, "sldPos_OnTrack", [&] {
    udtPlayer& p = deckRecord(static_cast<int16_t>(Index));
    if (p.Hold) p.MarkPos = sldPos[Index]->Value();
    else AudioPlayer[Index]->setPosition(sldPos[Index]->Value());
  });
  subDisplayTime(static_cast<int16_t>(Index));
  step(kModule, "sldPos_OnTrack", [&] { subDisplayPosition(static_cast<int16_t>(Index)); });
}

void frmMain::sldPos_OnTrackEnd(int Index) {
  step(kModule, "sldPos_OnTrackEnd", [&] {
    udtPlayer& p = deckRecord(static_cast<int16_t>(Index));
    p.Seeking = kFalse;
    tvd::audio::AudioPlayer& player = *AudioPlayer[Index];
    // A released thumb never leaves the player closer than a second to the end.
    const int latest = player.Length() - 1000;
    if (sldPos[Index]->Value() <= latest) {
      player.setPosition(sldPos[Index]->Value());
    } else {
      sldPos[Index]->setValue(latest);
      player.setPosition(latest);
    }
  });
  subSetFocus();
}

void frmMain::sldVolume_OnTrack(int Index) {
  AudioPlayer[deckNumber(static_cast<int16_t>(Index))]->setVolume(sldVolume[Index]->Value());
}

void frmMain::sldVolume_OnTrackEnd(int Index) {
  step(kModule, "sldVolume_OnTrackEnd", [&] {
    const udtPlayer& p = deckRecord(static_cast<int16_t>(Index));
    // The title's own level, kept only for a loaded catalogue title: an empty
    // deck still holds the last title's ID.
    if (p.Loaded && !p.NotInCatalogue) {
      cnDatabase().exec("UPDATE Titles SET VolumeLevel = ? WHERE ID = ?",
                        {sldVolume[Index]->Value(), QVariant::fromValue<qlonglong>(p.TitleID)});
      PublicVariables& pub = pv();
      if (pub.rsTitles) pub.rsTitles->refreshTitle(p.TitleID);
      if (pub.rsTitlesWork && pub.rsTitlesWork != pub.rsTitles) pub.rsTitlesWork->refreshTitle(p.TitleID);
    }
  });
  subSetFocus();
}

void frmMain::sldBpm_OnChange(int Index) {
  step(kModule, "sldBpm_OnChange", [&] {
    const udtPlayer& p = deckRecord(static_cast<int16_t>(Index));
    if (pv().blnAutoPlayOn || !p.Loaded) return;
    AudioPlayer[Index]->setTempoChange(static_cast<float>(-(sldBpm[Index]->Value() / 100.0)));
    ledBpm[Index]->setCaption(formatDeckBpm(effectiveBpm(static_cast<int16_t>(Index))));
  });
}

// ------------------------------------------------------------- titles grid

void frmMain::grdTitles_DblClick() {
  PublicVariables& pub = pv();
  if (pub.blnBusy || pub.blnAutoPlayOn || !pub.rsTitles || pub.rsTitles->empty()) return;
  const udtPlayer& a = pub.Player[0];
  const udtPlayer& b = pub.Player[1];
  int16_t deck = -1;
  if (!a.Loaded) deck = 0;
  else if (!b.Loaded) deck = 1;
  else if (!a.Playing && !a.Hold) deck = 0;
  else if (!b.Playing && !b.Hold) deck = 1;
  if (deck < 0) return;
  // The load is told which title it is, so nothing it reads or writes can
  // belong to another row.
  const QString fileName = pub.rsTitles->field(QStringLiteral("FileName")).toString();
  subLoadSong(deck, fileName, false, static_cast<int32_t>(pub.rsTitles->currentId()));
}
