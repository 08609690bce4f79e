/*
 * Keeps the texts of the notice line in one map and hands the joined text to the deck view after a
 * change. setNotice is the way in for both the sound device watch and the short-lived words of
 * sayOnWindow, which a timer takes away again. The watch remembers the last silent device, so
 * repeated calls speak only when that changes.
 */
#include "decks/mdlNotices.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTimer>
#include <map>

#include "decks/deckview.h"
#include "platform/audio/audioengine.h"
#include "platform/audio/audioplayer.h"
#include "platform/audio/output.h"
#include "platform/noticelog.h"
#include "startup/mdlPublic.h"

namespace tvd {
namespace {

std::map<QString, QString>& notices() {
  static std::map<QString, QString> n;
  return n;
}

void show() { deckViewOrNone().showNotice(noticeText()); }

QString g_silentDevice;  // the device said to be silent, empty while all sound

}  // namespace

// An absent key counts as an empty text, so taking away a notice that is not there returns early,
// with no redraw.
void setNotice(const QString& key, const QString& text) {
  auto& n = notices();
  const auto it = n.find(key);
  const QString before = it == n.end() ? QString() : it->second;
  if (before == text) return;
  if (text.isEmpty()) n.erase(key);
  else n[key] = text;
  if (!text.isEmpty()) logNotice(text);
  show();
}

void sayOnWindow(const QString& text) {
  static QTimer* timer = [] {
    auto* t = new QTimer(QCoreApplication::instance());
    t->setSingleShot(true);
    QObject::connect(t, &QTimer::timeout, [] { setNotice(kNoticeAction, QString()); });
    return t;
  }();
  // The same word said again is shown again (and logged again).
  setNotice(kNoticeAction, QString());
  setNotice(kNoticeAction, text);
  // Starting a running timer begins its time anew, so a second word said after 10 seconds still
  // gets its full 15.
  timer->start(kSayMs);
}

QString noticeText() {
  QStringList parts;
  for (const auto& [key, text] : notices()) parts << text;
  return parts.join(' ');
}

void clearNotices() {
  notices().clear();
  // With the device forgotten too, the next watch raises the notice again if a deck still plays
  // silently.
  g_silentDevice.clear();
  show();
}

void watchSoundDevices() {
  DeckView* view = deckView();
  if (!view) return;
  QString silent;
  for (int deck = 0; deck < 2; ++deck) {
    audio::AudioPlayer* player = view->player(deck);
    if (!player || !player->PlaysSilently()) continue;
    silent = player->engine().deviceName(player->DeviceIndex());
    // An empty name would read below as no silent deck at all, so the default device's name stands
    // in.
    if (silent.isEmpty()) silent = player->engine().deviceName(0);
    break;
  }
  if (silent == g_silentDevice) return;
  const QString was = g_silentDevice;
  g_silentDevice = silent;
  if (silent.isEmpty()) {
    setNotice(kNoticeSound, QString());
    logNotice(QStringLiteral("The sound device %1 plays again.").arg(was));
    return;
  }
  setNotice(kNoticeSound, QStringLiteral("No sound: the sound device %1 cannot be opened or went away. The decks play "
                                         "silently and count no plays; the device is tried again every %2 seconds.")
                              .arg(silent)
                              .arg(audio::Output::kReopenMs / 1000));
}

}  // namespace tvd
