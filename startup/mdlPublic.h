#pragma once
// The program's shared state: the deck records, the title view flags, the
// shared recordsets and tag editors, and the global flags. One instance lives
// for the whole run, reached through pv(); tests make a fresh one.
#include <QDateTime>
#include <QString>
#include <array>
#include <cstdint>
#include <memory>

namespace tvd {
class TagEditor;
class TitleRowsView;
class GenreRowsView;
}  // namespace tvd

// 16-bit flags keep the values True = -1 and False = 0.
inline constexpr int16_t kTrue = -1;
inline constexpr int16_t kFalse = 0;

// The state of one deck.
struct udtPlayer {
  QString Artist;
  double Bpm = 0;
  int16_t KeyBendMinus = 0;
  int16_t KeyBendPlus = 0;
  int16_t APBufferSize = 0;
  int16_t APBufferCount = 0;
  int16_t BufferCount = 0;
  int16_t BufferSize = 0;
  QString Status;
  int32_t CuePoint1 = 0;
  int32_t CuePoint2 = 0;
  int32_t CuePoint3 = 0;
  int32_t CueStart = 0;
  int32_t CueEnd = 0;
  int32_t MarkPos = 0;
  int32_t MixOutPos = 0;
  int32_t StartPos = 0;
  int32_t CueVolume = 0;
  int16_t SelectedCueSlot = 1;
  int16_t SoundCard = 0;
  int32_t SoundCardVolume = 0;
  int16_t Dp01 = 0;
  int16_t Dp02 = 0;
  int16_t Dp03 = 0;
  int16_t Dp04 = 0;
  int16_t Dp05 = 0;
  int32_t FadeOutDuration = 0;
  QString FilePath;
  int32_t TitleID = 0;
  int32_t LeadInTime = 0;
  int16_t NotInCatalogue = 0;
  QString Song;
  int32_t PlayStartTimer = 0;
  int32_t CuePos = 0;
  int16_t Hold = 0;
  int16_t Loaded = 0;
  int16_t Paused = 0;
  int16_t Playing = 0;
  int16_t Seeking = 0;
  int16_t Stopped = 0;
  int16_t Counted = 0;
  QString Version;
  // When the current play was started, on the monotonic clock (ms); 0 when
  // no play is being timed. Counting by it survives midnight.
  int64_t PlayStartMono = 0;
};

// The titles grid's view state.
struct udtTitleView {
  int16_t blnGenreView = 0;
  int16_t blnArtistAsc = 0;
  int16_t blnBpmAsc = 0;
  int16_t blnSongAsc = 0;
  int16_t blnSortByArtist = 0;
  int16_t blnSortBySong = 0;
  int16_t blnSortByBpm = 0;
};

struct PublicVariables {
  PublicVariables();
  ~PublicVariables();

  std::array<udtPlayer, 2> Player;
  udtTitleView TitleView;

  // The titles grid's view and the full rows of the same view (one object
  // behind both names), and the genre list.
  std::shared_ptr<tvd::TitleRowsView> rsTitles;
  std::shared_ptr<tvd::TitleRowsView> rsTitlesWork;
  std::shared_ptr<tvd::GenreRowsView> rsGenre;

  // Two tag editors, index = deck; index 0 also serves the catalogue.
  std::array<std::shared_ptr<tvd::TagEditor>, 2> objTagEditor;

  bool blnAutoPlayOn = false;
  bool blnBusy = false;
  bool blnCancel = false;
  bool blnGridRefill = false;
  bool blnCuePointUtilityOn = false;
  bool blnCuePointUtilityStop = false;
  bool blnImportRunning = false;
  bool blnSysOptsOpen = false;

  QString strLanguage = QStringLiteral("English");
  int16_t intBpmRange = 0;
  int16_t intBpmRangeNeg = 0;
  int32_t lngCuePointScanTime = 0;
  int16_t intFillAttempt = 0;
  QDateTime dtmNotPlayedSince;
  int32_t lngTitlesAdded = 0;
  int32_t lngImportSeq = 0;
  QString strLastBackupFolder;

  int16_t intCurrentDayPart = 0;
  std::array<int16_t, 5> blnUseDayPart{kTrue, kTrue, kTrue, kTrue, kTrue};
  // Day-part start times as the options dialog last read them.
  std::array<QTime, 5> dtmDayPartStart{};

  int16_t intOrigScreenWidth = 0;
  int16_t intOrigScreenHeight = 0;
  int16_t intNewScreenWidth = 0;
  int64_t lngProcessHandle = 0;
};

// The one instance of the run.
PublicVariables& pv();
// Replaces the shared state with a fresh instance (tests; a new run).
void resetPublicVariables();
