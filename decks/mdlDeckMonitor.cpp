// The deck's time displays, which the deck monitor, the position slider and
// the seek steps refresh.
#include <QCoreApplication>

#include "decks/deckaccess.h"
#include "decks/mdlDecks.h"
#include "mainwindow/frmMain.h"
#include "platform/apperror.h"
#include "platform/textcodec.h"
#include "startup/mdlFunctions.h"

using namespace tvd;

namespace {

constexpr const char* kModule = "mdlProcedures";

struct TimeParts {
  int32_t minutes = 0, seconds = 0, hundredths = 0;
};

int32_t leadingWhole(const QString& text) { return static_cast<int32_t>(lenientNumber(text)); }

// Minutes, seconds and the two digits after the point of a time text
// ("3:07.250" gives 3, 7, 25).
TimeParts splitTime(const QString& t) {
  TimeParts r;
  const int colon = static_cast<int>(t.indexOf(':'));
  const int point = static_cast<int>(t.indexOf('.'));
  QString secondsText;
  if (colon >= 0) secondsText = point > colon ? t.mid(colon + 1, point - colon - 1) : t.mid(colon + 1);
  else secondsText = point >= 0 ? t.left(point) : t;
  r.minutes = colon >= 0 ? leadingWhole(t.left(colon)) : 0;
  r.seconds = leadingWhole(secondsText);
  r.hundredths = point >= 0 ? leadingWhole(t.mid(point + 1, 2)) : 0;
  return r;
}

}  // namespace

void subDisplayTime(int16_t Index) {
  step(kModule, "subDisplayTime", [&] {
    frmMain& m = frmMain::get();
    const int d = deckNumber(Index);
    const DeckSlider* pos = m.sldPos[d];
    m.ledCurrentTime[d]->setCaption(fncFormatTime(pos->Value()));
    m.ledRemainTime[d]->setCaption(fncFormatTime(pos->Max() - pos->Value()));
    QCoreApplication::processEvents();
  });
}

// No handler of its own: its errors reach the caller's.
void subDisplayPosition(int16_t Index) {
  frmMain& m = frmMain::get();
  const int d = deckNumber(Index);
  const DeckSlider* pos = m.sldPos[d];
  const TimeParts c = splitTime(helperFormatTime(pos->Value()));
  const TimeParts r = splitTime(helperFormatTime(pos->Max() - pos->Value()));
  m.lblCurrentMinutes[d]->setValue(c.minutes);
  m.lblCurrentSeconds[d]->setValue(c.seconds);
  m.lblCurrentTenths[d]->setValue(c.hundredths);
  m.lblRemainMinutes[d]->setValue(r.minutes);
  m.lblRemainSeconds[d]->setValue(r.seconds);
  m.lblRemainTenths[d]->setValue(r.hundredths);
}
