// The cue point analyser: plays the titles list's current title on deck 0
// and watches the deck's level meters for the start of its sound and, in the
// scan window at its end, for its last loud moment. Its timer's running
// state is the hand-over with the cue point utility.
#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "catalogue/mdlTagWriter.h"
#include "catalogue/titlerowsview.h"
#include "decks/deckaccess.h"
#include "decks/mdlCuePointUtility.h"
#include "decks/mdlDecks.h"
#include "mainwindow/frmMain.h"
#include "platform/apperror.h"
#include "platform/audio/audioengine.h"
#include "platform/audio/audioplayer.h"
#include "platform/clock.h"
#include "platform/textcodec.h"
#include "startup/mdlPublic.h"

using namespace tvd;

namespace {

constexpr const char* kModule = "frmMain";
constexpr const char* kProc = "tmrCuePoint_Timer";
// A started title that has not shown itself playing after this long is
// taken as ended, so a player that never starts cannot hold up the scan.
constexpr int64_t kStartGraceMs = 5000;

// Which title the analyser started on deck 0, and what it has seen of it.
struct AnalysedTitle {
  int64_t titleId = 0;
  bool started = false;     // loaded and told to play by the analyser
  bool sawPlaying = false;  // the player has shown itself playing since
  int64_t startedAtMs = 0;  // monotonic time of the start
};
AnalysedTitle g_title;

// Both meters of deck 0, each as a whole number, averaged.
double measureLevel(frmMain& m) {
  const double left = std::nearbyint(static_cast<double>(m.lvlLeft[0]->Level()));
  const double right = std::nearbyint(static_cast<double>(m.lvlRight[0]->Level()));
  return (left + right) / 2.0;
}

int32_t toInt(const QVariant& v) { return v.isNull() ? 0 : static_cast<int32_t>(v.toLongLong()); }

// The start of the scan window: the title's last scan-time stretch, or its
// second half when it is shorter than that.
int32_t scanWindowStart(int32_t length, int32_t scanTime) {
  if (length >= scanTime) return length - scanTime;
  return length - static_cast<int32_t>(roundHalfEven(length / 2.0));
}

// Loads the title into deck 0 and starts it, silently: the deck plays to an
// output of its own while its meters read the decoded sound. False when the
// load failed (the error trap or the load's own handling took over).
bool startTitle(frmMain& m, int64_t id, const QString& fileName, bool fromScanWindow) {
  udtPlayer& p = pv().Player[0];
  // Each title's level at its end starts from nothing, so a title with no
  // loud tick cannot inherit the last title's level.
  p.CueVolume = 0;
  subLoadSong(0, fileName, false, static_cast<int32_t>(id));
  if (!m.tmrCuePoint->isActive()) return false;
  if (!p.Loaded) {
    // Reported by the load already; the title is passed over rather than
    // tried again at every tick.
    m.tmrCuePoint->stop();
    return false;
  }
  audio::AudioPlayer& player = *m.AudioPlayer[0];
  step(kModule, kProc, [&] { player.setDeviceIndex(audio::AudioEngine::kNullDevice); });
  step(kModule, kProc, [&] {
    player.setPosition(fromScanWindow ? scanWindowStart(player.Length(), pv().lngCuePointScanTime) : 0);
  });
  QCoreApplication::processEvents();
  subPlayButton(0);
  g_title = AnalysedTitle{id, true, false, appClock().monotonicMs()};
  return true;
}

bool titleEnded(const udtPlayer& p) {
  if (p.Playing) return false;
  return g_title.sawPlaying || appClock().monotonicMs() - g_title.startedAtMs >= kStartGraceMs;
}

}  // namespace

namespace tvd {
void resetCuePointAnalyser() { g_title = AnalysedTitle{}; }
}  // namespace tvd

void frmMain::tmrCuePoint_Timer() {
  PublicVariables& pub = pv();
  udtPlayer& p = pub.Player[0];
  audio::AudioPlayer& player = *AudioPlayer[0];
  auto finish = [this] { tmrCuePoint->stop(); };
  auto run = [](auto&& body) { return step(kModule, kProc, body); };

  // 1. No current title.
  const std::shared_ptr<TitleRowsView> view = pub.rsTitlesWork;
  if (!view || view->eof()) {
    finish();
    return;
  }
  const int64_t id = view->currentId();
  int32_t cueStart = 0, cueEnd = 0;
  QString fileName;
  if (!run([&] {
        cueStart = toInt(view->field("CueStart"));
        cueEnd = toInt(view->field("CueEnd"));
        fileName = view->field("FileName").toString();
      })) {
    finish();
    return;
  }

  // What deck 0 holds: this title only when the analyser started it there
  // and the deck still has it.
  if (g_title.titleId != id || !p.Loaded || p.TitleID != id) g_title.started = false;
  if (g_title.started && p.Playing) g_title.sawPlaying = true;

  // 2. Start phase: listening for the start of the sound.
  if (cueStart == 0) {
    if (!p.Playing) {
      if (g_title.started && titleEnded(p)) {
        // The title played to its end without ever reaching the start
        // level: it keeps no marks, and the scan goes on to the next.
        finish();
        return;
      }
      if (!g_title.started && !startTitle(*this, id, fileName, false)) return;
    }
    double level = 0;
    run([&] { level = measureLevel(*this); });
    if (level < kCueStartLevel) {
      run([&] { p.StartPos = player.Position(); });
      return;
    }
    run([&] {
      const int32_t start = std::max(p.StartPos, kSmallestCueStart);
      // The deck record says what the catalogue says: the tag writer takes it from there.
      p.StartPos = start;
      view->updateFields(id, {{"CueStart", start}});
    });
    QCoreApplication::processEvents();
    run([&] { player.setPosition(scanWindowStart(player.Length(), pub.lngCuePointScanTime)); });
    return;
  }

  // 3. Both marks set: nothing to do.
  if (cueEnd != 0) {
    finish();
    return;
  }

  // A title that arrives with its start mark but no end mark is played from
  // its scan window, so that what is stored is its own end.
  if (!g_title.started) {
    startTitle(*this, id, fileName, true);
    return;
  }

  // 4. Mix-out phase: listening to the end.
  const int32_t length = player.Length();
  const double threshold = length > kLongTitleMs ? kLongTitleMixOutLevel : 0.0;
  double level = 0;
  run([&] { level = measureLevel(*this); });
  if (level > threshold) {
    run([&] {
      p.CueVolume = static_cast<int32_t>(roundHalfEven(measureLevel(*this)));
      p.MixOutPos = player.Position();
    });
    return;
  }
  if (!titleEnded(p)) return;

  // The title has ended: its marks, length and level at its end.
  run([&] {
    QList<QPair<QString, QVariant>> fields{{"CueEnd", p.MixOutPos}, {"PlayLength", length}, {"CueVolume", p.CueVolume}};
    if (p.CueVolume > kCueVolumeLimit) {
      fields.append({"CorruptFlag", 1});
      fields.append({"CorruptNote", QStringLiteral("Volume Exceeds System Limits")});
      fields.append({"Artist", "*" + view->field("Artist").toString()});
    }
    view->updateFields(id, fields);
  });
  // The tag takes the marks while the timer still runs.
  subUpdateID3Tag();
  QCoreApplication::processEvents();
  run([&] { view->refreshTitle(id); });
  QCoreApplication::processEvents();
  finish();
}
