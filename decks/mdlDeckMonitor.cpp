// The deck's time displays, which the deck monitor, the position slider and
// the seek steps refresh.
#include <QCoreApplication>

#include "decks/deckaccess.h"
#include "decks/mdlDecks.h"
#include "platform/apperror.h"
#include "platform/textcodec.h"
#include "startup/mdlFunctions.h"

using namespace tvd;

namespace {

constexpr const char* kModule = "mdlProcedures";

int32_t leadingWhole(const QString& text) { return static_cast<int32_t>(lenientNumber(text)); }

// Minutes, seconds and the two digits after the point of a time text
// ("3:07.250" gives 3, 7, 25).
DeckView::TimeDigits splitTime(const QString& t) {
  DeckView::TimeDigits r;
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
    DeckView& v = deckViewOrNone();
    const int d = deckNumber(Index);
    const int at = v.sliderValue(d, DeckView::Slider::Position);
    const int end = v.sliderMax(d, DeckView::Slider::Position);
    v.setLed(d, DeckView::Led::CurrentTime, fncFormatTime(at));
    v.setLed(d, DeckView::Led::RemainTime, fncFormatTime(end - at));
    QCoreApplication::processEvents();
  });
}

// No handler of its own: its errors reach the caller's.
void subDisplayPosition(int16_t Index) {
  DeckView& v = deckViewOrNone();
  const int d = deckNumber(Index);
  const int at = v.sliderValue(d, DeckView::Slider::Position);
  const int end = v.sliderMax(d, DeckView::Slider::Position);
  v.setTimeDigits(d, splitTime(helperFormatTime(at)), splitTime(helperFormatTime(end - at)));
}
