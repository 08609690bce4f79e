#include "decks/mdlDecks.h"

#include <QLabel>
#include <QProgressBar>
#include <QSlider>
#include <QTimer>
#include <array>

#include "mainwindow/frmMain.h"
#include "platform/apperror.h"
#include "platform/settings.h"
#include "platform/textcodec.h"
#include "startup/mdlPublic.h"

using namespace tvd;

namespace {
struct DeckOutput {
  int deviceIndex = 0;
  int bufferSize = 0;
  int bufferCount = 0;
};
std::array<DeckOutput, 2> g_output;
}  // namespace

namespace tvd {

int audioDeviceCount() { return 1; }

void configureDeckPlayer(int16_t deck, int deviceIndex, int bufferSize, int bufferCount) {
  g_output[deck & 1] = DeckOutput{deviceIndex, bufferSize, bufferCount};
}

QString deckPlayerDeviceName(int16_t deck) {
  return g_output[deck & 1].deviceIndex == 0 ? QStringLiteral("default") : QString("device %1").arg(g_output[deck & 1].deviceIndex);
}

void stopDeckPlayer(int16_t deck) { (void)deck; }

}  // namespace tvd

void subResetPlayerWindow(int16_t Index) {
  step("mdlProcedures", "subResetPlayerWindow", [&] {
    frmMain& m = frmMain::get();
    const int d = Index & 1;
    m.ledCurrentTime[d]->setText("00:00.00");
    m.ledRemainTime[d]->setText("00:00.00");
    m.ledBpm[d]->setText("000.00");
    m.lblArtist[d]->clear();
    m.lblSong[d]->clear();
    m.lblPlayerStatus[d]->setText(pv().strLanguage == "Spanish" ? "Esperar medios para ser cargados.. "
                                                                : "Waiting for media to be loaded ...");
    const QString key = d == 0 ? "SoundCardVolume01" : "SoundCardVolume02";
    m.sldVolume[d]->setValue(static_cast<int>(lenientWhole(setting("System", key, "24576"))));
  });
}

void subUnloadSong(int16_t Index) {
  step("mdlProcedures", "subUnloadSong", [&] {
    const int d = Index & 1;
    if (frmMain* m = frmMain::loaded()) {
      for (QTimer* t : {m->tmrPlaying[d], m->tmrPlayButton[d], m->tmrCueButton[d], m->tmrPosThumb[d]}) t->stop();
    }
    udtPlayer& p = pv().Player[d];
    p.Artist.clear();
    p.Song.clear();
    p.Version.clear();
    p.FilePath.clear();
    p.Bpm = 0;
    p.TitleID = 0;
    p.CuePoint1 = p.CuePoint2 = p.CuePoint3 = p.CueStart = p.CueEnd = 0;
    p.MarkPos = p.MixOutPos = p.StartPos = p.CuePos = p.CueVolume = 0;
    p.PlayStartTimer = 0;
    p.PlayStartMono = 0;
    p.Hold = p.Loaded = p.Paused = p.Playing = p.Seeking = p.Counted = kFalse;
    p.NotInCatalogue = kFalse;
    p.Stopped = kTrue;
  });
}
