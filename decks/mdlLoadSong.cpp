// Loading a title into a deck.
#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <memory>
#include <optional>

#include "catalogue/tagformats.h"
#include "catalogue/titlerowsview.h"
#include "decks/autoplayengine.h"
#include "decks/deckaccess.h"
#include "decks/mdlDecks.h"
#include "decks/playfailures.h"
#include "platform/apperror.h"
#include "platform/audio/audioplayer.h"
#include "platform/clock.h"
#include "platform/prompts.h"
#include "platform/settings.h"
#include "platform/tags/tageditor.h"
#include "platform/textcodec.h"
#include "startup/mdlDatabase.h"
#include "startup/mdlFunctions.h"
#include "startup/mdlPublic.h"

using namespace tvd;

namespace {

constexpr const char* kModule = "mdlProcedures";
constexpr const char* kProc = "subLoadSong";

// What a load reads of its title's catalogue row.
struct TitleRow {
  QString Artist, Song, Version;
  bool versionNull = true;
  double Bpm = 0;
  std::array<bool, 5> Dp{};
  int32_t CueStart = 0, CueEnd = 0, VolumeLevel = 0;
  int32_t CuePoint[3] = {0, 0, 0};
};

std::optional<TitleRow> readTitleRow(int32_t titleId) {
  if (titleId <= 0 || !cnDatabase().isOpen()) return std::nullopt;
  Statement s = cnDatabase().prepare(QStringLiteral(
      "SELECT Artist, Song, Version, Bpm, Dp01, Dp02, Dp03, Dp04, Dp05, CueStart, CueEnd, VolumeLevel, "
      "CuePoint1, CuePoint2, CuePoint3 FROM Titles WHERE ID = ?"));
  s.bind(1, QVariant::fromValue<qlonglong>(titleId));
  if (!s.next()) return std::nullopt;
  TitleRow r;
  r.Artist = s.text(0);
  r.Song = s.text(1);
  r.versionNull = s.isNull(2);
  r.Version = s.text(2);
  r.Bpm = s.real(3);
  for (int i = 0; i < 5; ++i) r.Dp[static_cast<size_t>(i)] = s.integer(4 + i) != 0;
  r.CueStart = static_cast<int32_t>(s.integer(9));
  r.CueEnd = static_cast<int32_t>(s.integer(10));
  r.VolumeLevel = static_cast<int32_t>(s.integer(11));
  for (int k = 0; k < 3; ++k) r.CuePoint[k] = static_cast<int32_t>(s.integer(12 + k));
  return r;
}

// The player's own error for a file it did not open.
AppError openError(const audio::AudioPlayer& player) {
  switch (player.LastError()) {
    case audio::OpenError::NotFound:
    case audio::OpenError::NotRegular:
      return AppError(err::kFileNotFound, player.LastErrorText());
    case audio::OpenError::Unreadable:
      return AppError(err::kPermissionDenied, player.LastErrorText());
    default:
      return AppError(err::kCorruptAudio, player.LastErrorText());
  }
}

QDateTime parseDbDate(const QString& text) {
  QDateTime t = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
  if (!t.isValid()) t = QDateTime::fromString(text, Qt::ISODate);
  return t;
}

}  // namespace

namespace tvd {
void showPlayStatistics(int deck, int64_t timesPlayed, const QString& lastPlayed) {
  DeckView& v = deckViewOrNone();
  using T = DeckView::Text;
  if (timesPlayed == 0) {
    v.setText(deck, T::LastPlayed, "Last Played:  Never");
    v.setTextColour(deck, T::LastPlayed, 0xFFFFFF);
  } else {
    const QDateTime last = parseDbDate(lastPlayed);
    v.setText(deck, T::LastPlayed, "Last Played:  " + last.toString("MM/dd/yy  hh:mm AP"));
    const double hours = fncHoursBetween(appClock().now(), last);
    v.setTextColour(deck, T::LastPlayed, hours > 24 ? 0xFFFFFF : hours > 2 ? 0xFFFF00 : 0xFF00FF);
  }
  v.setText(deck, T::TimesPlayed, QString("Times Played:  %1").arg(timesPlayed, 3, 10, QChar('0')));
  v.showText(deck, T::LastPlayed, true);
  v.showText(deck, T::TimesPlayed, true);
}
}  // namespace tvd

void subLoadSelectedTitle(int16_t Index) {
  PublicVariables& p = pv();
  if (deckViewOrNone().titlesListed() > 0 && !deckRecord(Index).Playing && p.rsTitles) {
    const QString fileName = p.rsTitles->field(QStringLiteral("FileName")).toString();
    subLoadSong(Index, fileName, false, static_cast<int32_t>(p.rsTitles->currentId()));
  }
}

void subLoadSong(int16_t Index, const QString& FileName, bool FromFile, int32_t TitleID) {
  int d = 0;
  if (!step(kModule, kProc, [&] { d = deckNumber(Index); })) return;
  PublicVariables& pub = pv();
  DeckView& v = deckViewOrNone();
  using S = DeckView::Slider;
  using T = DeckView::Text;
  using L = DeckView::Led;
  udtPlayer& p = pub.Player[static_cast<size_t>(d)];
  audio::AudioPlayer& player = deckPlayer(Index);
  const bool autoPlay = pub.blnAutoPlayOn;
  auto run = [](auto&& body) { return step(kModule, kProc, body); };

  // 1. The deck is emptied before anything is checked.
  subUnloadSong(Index);
  // A load that ends before the title is in leaves the deck empty, and the
  // deck's area then says so: no earlier title's name, counts or times over
  // a deck that Play cannot start.
  auto endEmpty = [&] { subResetPlayerWindow(Index); };
  // A title AutoPlay loads plays at its own tempo: an offset left on the deck
  // by hand was set for another title, and AutoPlay's tempo controls are
  // locked, so nobody could take it back while AutoPlay runs.
  if (autoPlay) {
    run([&] {
      v.setSliderValue(d, S::Tempo, 0);
      forgetBend(Index);
    });
  }

  // The title's catalogue row, by the ID the caller gave (a file from disk has none).
  const int32_t titleId = !FromFile && TitleID > 0 ? TitleID : p.TitleID;
  std::optional<TitleRow> row;
  if (!FromFile) run([&] { row = readTitleRow(titleId); });

  // 2. Day-part approval of the title being loaded.
  if (!autoPlay) {
    bool goOn = true;
    run([&] {
      const int n = pub.intCurrentDayPart >= 1 && pub.intCurrentDayPart <= 4 ? pub.intCurrentDayPart : 5;
      const bool approved = !row || row->Dp[static_cast<size_t>(n - 1)];
      if (!approved) {
        const int answer = MsgBox(
            "This song is not approved for the current daypart!\r\rDo you want to load this song anyway?",
            vbYesNo | vbQuestion, kCaption);
        if (answer == vbNo) goOn = false;
      }
    });
    if (!goOn) return endEmpty();
  }

  // 3. Only a regular file can be loaded: a folder, pipe or device is as
  // missing as no file at all.
  if (!QFileInfo(FileName).isFile()) {
    if (!autoPlay) {
      MsgBox("The selected audio file cannot be found on disk!", vbCritical, kCaption);
    } else {
      // Nobody is there to read a box: the log says it, once per file.
      run([&] {
        noteMissingFile(row ? row->Artist : QString(), row ? row->Song : QString(), FileName);
      });
    }
    return endEmpty();
  }
  noteFileFound(FileName);

  // 4. Catalogue identity: the title the caller named.
  p.NotInCatalogue = FromFile ? kTrue : kFalse;
  if (!FromFile) p.TitleID = titleId;

  // 5. The file's tag. A tag that cannot be read leaves nothing of the last
  // title's tag behind.
  if (!pub.objTagEditor[static_cast<size_t>(d)]) pub.objTagEditor[static_cast<size_t>(d)] = std::make_shared<TagEditor>();
  TagEditor& editor = *pub.objTagEditor[static_cast<size_t>(d)];
  if (!run([&] { editor.readTags(FileName); })) editor = TagEditor();

  // 6. Open the file. A file the player cannot open goes to the error trap
  // (the corrupt-audio message for a file it cannot play) and the deck stays
  // empty: a deck that claims a title it can never play would hold up its
  // operator and AutoPlay alike.
  // A catalogue title whose file cannot be played is left out of AutoPlay's
  // selection until its file changes or it is checked again; a load by hand
  // that opens it is such a check. In AutoPlay the failure is said once in
  // the log instead of as an error each time.
  const bool catalogueTitle = !FromFile && row;
  if (autoPlay && catalogueTitle) {
    if (!player.setFileName(FileName)) {
      run([&] { markUnplayable(cnDatabase(), p.TitleID, FileName, player.LastErrorText()); });
      return endEmpty();
    }
  } else {
    bool opened = false;
    if (!run([&] {
          if (!player.setFileName(FileName)) {
            if (catalogueTitle) markUnplayable(cnDatabase(), p.TitleID, FileName, player.LastErrorText());
            throw openError(player);
          }
          opened = true;
        }))
      return endEmpty();
    if (opened && catalogueTitle) run([&] { clearUnplayable(cnDatabase(), p.TitleID); });
  }

  // 7. Buffers of the mode.
  run([&] {
    player.setBufferSize(autoPlay ? p.APBufferSize : p.BufferSize);
    player.setBufferCount(autoPlay ? p.APBufferCount : p.BufferCount);
  });

  // 8. The preload of a title by hand has nothing to do here: the player
  // holds the whole file in memory from the moment it opens it.

  // 9. Device, fade and marks.
  run([&] {
    if (autoPlay) {
      if (lenientNumber(setting("AutoPlay", "UseSoundCardOneOnly", "1")) == 1) player.setDeviceIndex(p.SoundCard);
      // A title shorter than the fade and the lead-in plays whole, and a
      // fade never begins before the title: AutoPlay never falls silent.
      const AutoPlayMarks marks =
          autoPlayMarks(player.Length(), p.StartPos, p.MixOutPos, p.FadeOutDuration, p.LeadInTime);
      player.setFadeOutStart(marks.fadeStart);
      QCoreApplication::processEvents();
      p.MixOutPos = marks.mixOut;
      player.setFadeOutLength(p.FadeOutDuration);
    } else {
      player.setDeviceIndex(p.SoundCard);
      if (!FromFile && row) {
        p.MixOutPos = row->CueEnd != 0 ? row->CueEnd : player.Length() - p.FadeOutDuration - 2000;
        p.StartPos = row->CueStart;
      } else {
        p.MixOutPos = player.Length() - p.FadeOutDuration - 2000;
        p.StartPos = 0;
      }
    }
  });

  // 10. Position slider range.
  run([&] { v.setSliderMax(d, S::Position, player.Length()); });

  // 11. Volume: the title's own level, else the deck's default.
  run([&] {
    const int32_t level = row ? row->VolumeLevel : 0;
    if (level != 0) {
      v.setSliderValue(d, S::Volume, level);
    } else {
      const QString key = (!autoPlay && d == 1) ? "SoundCardVolume02" : "SoundCardVolume01";
      v.setSliderValue(d, S::Volume, static_cast<int>(roundHalfEven(lenientNumber(setting("System", key, "24576")))));
    }
  });
  v.sliderTracked(d, S::Volume);
  QCoreApplication::processEvents();
  run([&] { player.setVolume(v.sliderValue(d, S::Volume)); });

  // 12.
  subCuePointClick(Index, 1);

  // 13. Cue slots and tempo from the tag.
  const bool timerRuns = autoPlayTimerRuns();
  std::optional<OwnTag::Values> own;
  run([&] {
    const QString comment = editor.comment();
    // The one reading of the cue text that the import, the verification
    // and the tag writer share: every value that stands whole in the comment
    // counts, so a comment cut short by its 30 bytes keeps what it still
    // holds, and a Cue in hold never writes zeros over cue points the file has.
    const CueDataText cue = CueDataText::parse(comment);
    if (fncHasTagMarker(Index)) own = OwnTag::read(editor);
    // A DJ cue point the comment left out to fit its 30 bytes comes from the
    // own tag, else from the catalogue.
    auto dj = [&](int k) -> int32_t {
      const std::optional<int32_t>& known = k == 0 ? cue.CuePoint1 : k == 1 ? cue.CuePoint2 : cue.CuePoint3;
      if (known) return *known;
      if (!cue.LeftOut[static_cast<size_t>(k)]) return 0;
      if (own) return k == 0 ? own->CuePoint1 : k == 1 ? own->CuePoint2 : own->CuePoint3;
      return row ? row->CuePoint[k] : 0;
    };
    if (own) {
      p.CuePoint1 = dj(0);
      p.CuePoint2 = dj(1);
      p.CuePoint3 = dj(2);
      p.CueStart = autoPlay ? p.StartPos : own->CueStart;
      p.CueEnd = autoPlay ? p.MixOutPos : own->CueEnd;
      if (p.CuePoint1 == 0) p.CuePoint1 = p.CueStart;
      p.CuePos = player.Position();
      if (!timerRuns) p.Bpm = own->Bpm;
    } else if (comment.contains('~')) {
      player.setPosition(!timerRuns ? static_cast<int>(roundHalfEven(lenientNumber(comment.left(comment.indexOf('~')))))
                                    : p.StartPos);
      p.CuePoint1 = dj(0);
      p.CuePoint2 = dj(1);
      p.CuePoint3 = dj(2);
      p.CueStart = autoPlay ? p.StartPos : cue.CueStart.value_or(0);
      p.CueEnd = autoPlay ? p.MixOutPos : cue.CueEnd.value_or(0);
      p.CuePos = player.Position();
      if (!timerRuns) p.Bpm = V1TagLayout::bpmFromYear(editor.year());
    } else {
      p.CuePoint1 = p.CuePoint2 = p.CuePoint3 = p.CueStart = p.CueEnd = p.CuePos = 0;
      if (!timerRuns) p.Bpm = row ? row->Bpm : 0;
    }
  });

  // 14. Tempo display.
  run([&] { v.setLed(d, L::Bpm, formatDeckBpm(p.Bpm - v.sliderValue(d, S::Tempo) / 100.0)); });

  // 15. Position display.
  run([&] {
    v.setSliderValue(d, S::Position, player.Position());
    v.setLed(d, L::RemainTime, fncFormatTime(player.Length()));
  });

  // 16./17. Artist and title labels: the tag's names, else the catalogue's.
  run([&] {
    QString artist = fncFormatString(own ? own->Artist : editor.artist(), "ARTIST");
    if (artist.isEmpty()) {
      if (FromFile || !row) artist = "??";
      else if (!autoPlay) artist = fncFormatString(row->Artist, "ARTIST");
    }
    v.setText(d, T::Artist, artist);
  });
  run([&] {
    QString song = fncFormatString(own ? own->Song : editor.title(), "SONG");
    if (song.isEmpty()) {
      if (FromFile || !row) song = "??";
      else if (!autoPlay) song = fncFormatString(row->Song, "SONG");
    }
    v.setText(d, T::Title, song);
  });

  // 18. Catalogue details. A file from disk, or a title whose row is gone,
  // shows no version and no play statistics rather than the last title's.
  bool statsShown = false;
  if (!FromFile) {
    run([&] { v.setText(d, T::Version, autoPlay ? p.Version : (row && !row->versionNull ? row->Version : QString())); });
    run([&] {
      Statement s = cnDatabase().prepare(
          QStringLiteral("SELECT Artist,Song,Version,TimesPlayed,LastPlayed,Bpm FROM Titles WHERE ID = ?"));
      s.bind(1, QVariant::fromValue<qlonglong>(p.TitleID));
      if (!s.next()) return;
      v.setText(d, T::Artist, fncFormatString(s.text(0), "ARTIST"));
      v.setText(d, T::Title, fncFormatString(s.text(1), "SONG"));
      p.Bpm = s.real(5);
      // The display shows the tempo the deck plays at, slider offset included.
      v.setLed(d, L::Bpm, formatDeckBpm(p.Bpm - v.sliderValue(d, S::Tempo) / 100.0));
      v.setText(d, T::Version, s.isNull(2) ? QString() : s.text(2));
      showPlayStatistics(d, s.integer(3), s.text(4));
      statsShown = true;
    });
  } else {
    run([&] { v.setText(d, T::Version, QString()); });
  }
  if (!statsShown) {
    run([&] {
      v.setText(d, T::LastPlayed, QString());
      v.setText(d, T::TimesPlayed, QString());
      v.showText(d, T::LastPlayed, false);
      v.showText(d, T::TimesPlayed, false);
    });
  }

  // The player plays at the tempo the display shows: the title's tempo and
  // the slider's offset from it.
  run([&] {
    player.setBpm(p.Bpm);
    player.setTempoChange(static_cast<float>(-(v.sliderValue(d, S::Tempo) / 100.0)));
  });

  // 19. Bit rate.
  run([&] {
    v.setText(d, T::BitRate, QString::number(player.BitRate()) + "K");
    v.showText(d, T::BitRate, true);
  });

  // 20. The deck monitor.
  run([&] { v.startMonitor(d); });

  // 21. The deck record.
  run([&] {
    p.FilePath = FileName;
    p.Loaded = kTrue;
    p.Artist = v.text(d, T::Artist);
    p.Song = v.text(d, T::Title);
    p.Stopped = kTrue;
    p.Counted = kFalse;  // this title's play is not counted yet
  });

  // 22. The first cue slot of the mode.
  subCuePointClick(Index, autoPlay ? 4 : 1);
}
