/*
 * Builds the device list once in the constructor, then opens outputs lazily: output() finds or
 * creates the one for an index and owns it until the engine is destroyed. mutex_ guards the output
 * map, the deck list and the silent notice, while the configuration and the device list stay fixed
 * after construction and are read without it. Under the real clock, a thread started by output()
 * collects gaps from the outputs and logs them. Under the virtual clock, advance() cuts time into
 * blocks and pumpBlock() runs decks, outputs, gap log and events in turn on the caller's thread.
 */
#include "platform/audio/audioengine.h"

#include <alsa/asoundlib.h>

#include <QtGlobal>
#include <algorithm>
#include <cstdlib>

#include "platform/audio/deckengine.h"
#include "platform/audio/output.h"
#include "platform/audio/realtime.h"

namespace tvd::audio {
namespace {

// Guards gShared only; each engine has its own mutex_ for its state.
std::mutex gSharedMutex;
std::shared_ptr<AudioEngine> gShared;

// The id ends up in the PCM name "default:CARD=<id>", the name in the device list.
struct Card {
  QString name;
  QString id;
};

std::vector<Card> soundCards() {
  std::vector<Card> cards;
  int card = -1;
  // Starting from -1 asks ALSA for the first card; it sets card back to -1 after the last one,
  // which ends the loop, as does an error.
  while (snd_card_next(&card) == 0 && card >= 0) {
    Card c;
    // The number stands in as the id if the card's control device cannot be opened or queried
    // below; ALSA accepts either form after "CARD=".
    c.id = QString::number(card);
    char* name = nullptr;
    if (snd_card_get_name(card, &name) == 0 && name) {
      c.name = QString::fromLocal8Bit(name);
      // ALSA allocates the name with malloc and leaves it to the caller to free.
      std::free(name);
    }
    snd_ctl_t* ctl = nullptr;
    if (snd_ctl_open(&ctl, QStringLiteral("hw:%1").arg(card).toLatin1().constData(), 0) == 0) {
      snd_ctl_card_info_t* info = nullptr;
      // Stack memory, released when soundCards() returns and not at the end of each round, so it
      // must not be freed here.
      snd_ctl_card_info_alloca(&info);
      if (snd_ctl_card_info(ctl, info) == 0) c.id = QString::fromLocal8Bit(snd_ctl_card_info_get_id(info));
      snd_ctl_close(ctl);
    }
    if (c.name.isEmpty()) c.name = c.id;
    cards.push_back(c);
  }
  return cards;
}

}  // namespace

// Brings the settings into usable ranges before anything reads them: the frame and time
// conversions divide by the sample rate or multiply by it. A periodFrames of 10 becomes 32, and a
// periods of 1 becomes 2.
AudioEngine::AudioEngine(AudioEngineConfig config) : config_(std::move(config)) {
  config_.sampleRate = std::max(8000, config_.sampleRate);
  config_.periodFrames = std::clamp(config_.periodFrames, 32, 8192);
  config_.periods = std::max(2, config_.periods);
  using Backend = AudioEngineConfig::Backend;
  if (config_.backend == Backend::Alsa) {
    if (!config_.alsaDevices.isEmpty()) {
      for (const QString& pcm : config_.alsaDevices) devices_.push_back({pcm, pcm});
    } else {
      // The system's default device comes first whether or not the machine
      // has a card of its own: a sound server plays through it.
      devices_.push_back({QStringLiteral("default"), QStringLiteral("default")});
      // Each card's own default device mixes in software where the card
      // cannot, so the card stays usable by other programs.
      for (const Card& c : soundCards()) devices_.push_back({c.name, QStringLiteral("default:CARD=%1").arg(c.id)});
    }
  } else {
    // At least one device is listed even for a count of 0, so index 0, the fallback of output(),
    // exists. The empty PCM name is what later selects a null output.
    for (int i = 0; i < std::max(1, config_.nullDevices); ++i)
      devices_.push_back({QStringLiteral("Null output %1").arg(i + 1), QString()});
  }
  if (devices_.empty()) devices_.push_back({QStringLiteral("Null output (no sound card)"), QString()});
  if (config_.realtime && config_.backend == Backend::Alsa) lockSoundCode();
}

AudioEngine::~AudioEngine() {
  // The log thread walks outputs_, so it is joined before they go. The last round runs before the
  // lock is taken, because logCardGaps() locks mutex_ itself and the mutex is not recursive.
  stopGapLog();
  logCardGaps();  // what came since the log's last round
  std::lock_guard lock(mutex_);
  outputs_.clear();
}

void AudioEngine::startGapLog() {
  // output() calls this with mutex_ held each time it opens a listed device; the joinable() test
  // keeps it to one thread. The new thread's first logCardGaps() may have to wait until output()
  // releases the mutex.
  if (gapLog_.joinable() || isVirtual()) return;
  gapLog_ = std::thread([this] {
    while (!gapLogQuit_.load()) {
      gapLogWake_.wait(200);
      logCardGaps();
    }
  });
}

void AudioEngine::stopGapLog() {
  if (!gapLog_.joinable()) return;
  // The flag is set before the wakeup, so the woken thread sees it and leaves instead of beginning
  // another wait. It is never cleared again, which makes stopping final.
  gapLogQuit_.store(true);
  gapLogWake_.raise();
  gapLog_.join();
}

// Drains the gaps of every output under the lock, then formats and logs them after releasing it,
// so slow logging does not hold up output() or the deck list.
void AudioEngine::logCardGaps() {
  struct Found {
    CardGap gap;
    QString card;
    int64_t ageNs;
  };
  std::vector<Found> found;
  {
    std::lock_guard lock(mutex_);
    for (auto& [index, out] : outputs_) {
      while (auto g = out->takeGap()) {
        // The age has to be taken on the clock that stamped the gap: each virtual output has its
        // own time, the others use the monotonic clock.
        const int64_t now = isVirtual() ? static_cast<VirtualOutput*>(out.get())->nowNs() : monotonicNs();
        found.push_back({*g, out->cardName(), now - g->beganNs});
      }
    }
  }
  // Gap times have no calendar date, so the wall time is found by going back from now: an age of
  // 350,000,000 ns puts the beginning 350 ms before this moment.
  const QDateTime now = QDateTime::currentDateTime();
  for (const Found& f : found)
    qWarning("%s", qUtf8Printable(describeCardGap(f.gap, f.card, now.addMSecs(-f.ageNs / 1000000))));
}

// The length is given in milliseconds with one decimal: 12,345,678 ns reads "12.3 ms".
QString describeCardGap(const CardGap& gap, const QString& card, const QDateTime& began) {
  QString why;
  switch (gap.cause) {
    case CardGap::Cause::Underrun:
      why = QStringLiteral("the sound output thread came too late and the card ran dry (an underrun)");
      break;
    case CardGap::Cause::Suspended:
      why = QStringLiteral("the system suspended the card");
      break;
    case CardGap::Cause::Failed:
      why = QStringLiteral("the card failed (%1) and was started again").arg(QString::fromUtf8(snd_strerror(gap.error)));
      break;
    case CardGap::Cause::WentAway:
      why = QStringLiteral("the card went away until it opened again");
      break;
  }
  return QStringLiteral("sound: the card \"%1\" fell silent for %2 ms at %3, every deck on it: %4")
      .arg(card)
      .arg(double(gap.lengthNs) / 1e6, 0, 'f', 1)
      .arg(began.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")), why);
}

std::shared_ptr<AudioEngine> AudioEngine::shared() {
  std::lock_guard lock(gSharedMutex);
  // Made on first use with the default configuration, unless setShared() came first. gShared keeps
  // a reference, so the engine outlives its players.
  if (!gShared) gShared = std::make_shared<AudioEngine>();
  return gShared;
}

// Players made earlier keep the engine they hold; only later calls of shared() see the new one.
// After a null pointer, the next shared() makes a default engine.
void AudioEngine::setShared(std::shared_ptr<AudioEngine> engine) {
  std::lock_guard lock(gSharedMutex);
  gShared = std::move(engine);
}

QString AudioEngine::deviceName(int index) const {
  if (index < 0 || index >= deviceCount()) return QString();
  return devices_[size_t(index)].name;
}

// The mutex is held through the opening, so two callers cannot open the same device twice, and
// others wait meanwhile. The returned pointer stays valid until the engine is destroyed, as
// entries are not removed before that. Under the virtual clock every output made here is a
// VirtualOutput, which the casts elsewhere in this class rely on.
Output* AudioEngine::output(int deviceIndex) {
  if (deviceIndex != kNullDevice && (deviceIndex < 0 || deviceIndex >= deviceCount())) deviceIndex = 0;
  std::lock_guard lock(mutex_);
  auto it = outputs_.find(deviceIndex);
  if (it != outputs_.end()) return it->second.get();
  std::unique_ptr<Output> out;
  if (deviceIndex == kNullDevice) {
    if (isVirtual()) out = std::make_unique<VirtualOutput>(config_.sampleRate, config_.periodFrames);
    else out = std::make_unique<NullOutput>(config_.sampleRate, config_.periodFrames, config_.nullSpeed, config_.realtime);
    Output* raw = out.get();
    outputs_.emplace(deviceIndex, std::move(out));
    return raw;
  }
  const Device& dev = devices_[size_t(deviceIndex)];
  QString cardName = dev.name;
  if (isVirtual()) {
    out = std::make_unique<VirtualOutput>(config_.sampleRate, config_.periodFrames);
  } else if (!dev.pcm.isEmpty()) {
    // The chosen device, else any other that opens, the default first; the
    // silent output only when none does.
    QString error;
    // With three devices and index 2 chosen, the order is 2, 0, 1.
    std::vector<size_t> order{size_t(deviceIndex)};
    for (size_t i = 0; i < devices_.size(); ++i)
      if (i != size_t(deviceIndex)) order.push_back(i);
    for (size_t i : order) {
      const Device& d = devices_[i];
      if (d.pcm.isEmpty()) continue;
      QString why;
      out = AlsaOutput::open(d.pcm, config_.sampleRate, config_.periodFrames, config_.periods, &why, config_.realtime);
      if (out) {
        cardName = d.name;
        if (i != size_t(deviceIndex))
          qWarning("sound device %s (%s) cannot be used: %s; playing on %s", qUtf8Printable(dev.name),
                   qUtf8Printable(dev.pcm), qUtf8Printable(error), qUtf8Printable(d.name));
        break;
      }
      // Keeps the first reason given, normally that of the chosen device, for the warning and the
      // notice; later failures do not replace it.
      if (error.isEmpty()) error = why;
    }
    if (!out) {
      // The deck still runs (positions, events) so the program goes on,
      // silently, and the chosen device is tried again every few seconds.
      silent_.insert(deviceIndex);
      if (silentNotice_.isEmpty()) {
        silentNotice_ = QStringLiteral("No sound device can be opened (%1): playing silently").arg(error);
        qWarning("%s", qUtf8Printable(silentNotice_));
      }
      out = AlsaOutput::openLater(dev.pcm, config_.sampleRate, config_.periodFrames, config_.periods, config_.realtime);
    }
  }
  // Devices with an empty PCM name, such as those of the Null back end, arrive here.
  if (!out)
    out = std::make_unique<NullOutput>(config_.sampleRate, config_.periodFrames, config_.nullSpeed, config_.realtime);
  // The device's ALSA plugins are loaded by now.
  if (config_.realtime && config_.backend == AudioEngineConfig::Backend::Alsa) lockSoundCode();
  // The name is that of the device really playing, but the map key below stays the index asked
  // for. After a fallback, two indexes can therefore have separate outputs on one device.
  out->setCardName(cardName);
  Output* raw = out.get();
  outputs_.emplace(deviceIndex, std::move(out));
  startGapLog();
  return raw;
}

bool AudioEngine::playsSilently(int deviceIndex) const {
  if (deviceIndex == kNullDevice) return false;  // silent by choice
  std::lock_guard lock(mutex_);
  // Maps the index as output() does, so the answer concerns the output that really serves it.
  // Nothing is opened here: a device not used yet reports false.
  if (deviceIndex < 0 || deviceIndex >= deviceCount()) deviceIndex = 0;
  // The output says: a device that never opened or went away is silent
  // until it opens again.
  const auto it = outputs_.find(deviceIndex);
  return it != outputs_.end() && it->second->silent();
}

uint64_t AudioEngine::reopenAttempts(int deviceIndex) const {
  std::lock_guard lock(mutex_);
  if (deviceIndex < 0 || deviceIndex >= deviceCount()) deviceIndex = 0;
  const auto it = outputs_.find(deviceIndex);
  return it != outputs_.end() ? it->second->reopenAttempts() : 0;
}

void AudioEngine::stallFeeder(int deviceIndex, int64_t ms) {
  Q_ASSERT(isVirtual());
  if (!isVirtual()) return;
  const int64_t rate = config_.sampleRate;
  // Converts the stall to frames: 100 ms at 44,100 Hz is 4,410, set against a card buffer of 9 x
  // 128 = 1,152 with the default settings. The output is made if it does not exist yet.
  static_cast<VirtualOutput*>(output(deviceIndex))
      ->stallFeeder(ms * rate / 1000, int64_t(config_.periods) * config_.periodFrames);
}

void AudioEngine::setDeviceFails(int deviceIndex, bool fails) {
  Q_ASSERT(isVirtual());
  if (!isVirtual()) return;
  static_cast<VirtualOutput*>(output(deviceIndex))->setDeviceFails(fails);
}

QString AudioEngine::silentNotice() const {
  std::lock_guard lock(mutex_);
  return silentNotice_;
}

// ------------------------------------------------------------- virtual clock

void AudioEngine::registerDeck(DeckEngine* deck) {
  std::lock_guard lock(mutex_);
  decks_.push_back(deck);
}

// The engine holds plain pointers and owns no deck, so a deck has to be taken out before it is
// destroyed. Removing one that is not listed does nothing.
void AudioEngine::unregisterDeck(DeckEngine* deck) {
  std::lock_guard lock(mutex_);
  decks_.erase(std::remove(decks_.begin(), decks_.end(), deck), decks_.end());
}

// A copy lets pumpBlock() call into the decks without holding mutex_, which those calls may need
// themselves.
std::vector<DeckEngine*> AudioEngine::decksSnapshot() {
  std::lock_guard lock(mutex_);
  return decks_;
}

void AudioEngine::advance(int64_t ms) {
  Q_ASSERT(isVirtual());
  if (!isVirtual()) return;
  if (ms <= 0) {
    pumpBlock(0);
    return;
  }
  // The target comes from the total of all milliseconds, so rounding does not add up: ten calls of
  // advance(1) at 44,100 Hz reach 441 frames, where 44 frames a call would give 440.
  virtualMsDone_ += ms;
  const int64_t target = virtualMsDone_ * config_.sampleRate / 1000;
  while (virtualFrames_ < target) {
    // The last block is cut to what remains: 441 frames run as 128, 128, 128 and 57.
    const int n = static_cast<int>(std::min<int64_t>(target - virtualFrames_, config_.periodFrames));
    pumpBlock(n);
  }
}

// One period of the whole engine, as the threads would run it: the readers
// take their commands and fill their rings, the outputs mix, the readers turn
// what happened into events, and the events are handed to the players.
void AudioEngine::pumpBlock(int frames) {
  const std::vector<DeckEngine*> decks = decksSnapshot();
  // Decks are served before the mix so that commands given since the last block already count in
  // it. With 0 frames the mix is skipped, but commands and events still go through.
  for (DeckEngine* d : decks) d->service();
  if (frames > 0) {
    std::vector<VirtualOutput*> outs;
    {
      std::lock_guard lock(mutex_);
      for (auto& [index, out] : outputs_) outs.push_back(static_cast<VirtualOutput*>(out.get()));
    }
    for (VirtualOutput* o : outs) o->pump(frames);
    virtualFrames_ += frames;
    logCardGaps();
  }
  // The events of all decks are gathered before the first is delivered, since a handler may change
  // the deck list or give new commands.
  std::vector<std::pair<DeckEngine*, DeckEngine::PendingEvent>> events;
  for (DeckEngine* d : decks) {
    d->service();
    for (const auto& e : d->takeEvents()) events.emplace_back(d, e);
  }
  // A handler may close or delete a player: deliver only to decks still there.
  for (const auto& [deck, e] : events) {
    bool alive = false;
    {
      // Looked up again for each event, because the handler of the one before may have removed
      // this deck. The lock is dropped before delivery, as a handler that registers, unregisters
      // or opens an output takes it too.
      std::lock_guard lock(mutex_);
      alive = std::find(decks_.begin(), decks_.end(), deck) != decks_.end();
    }
    if (alive) deck->deliver(e);
  }
}

void AudioEngine::setCapture(int deviceIndex, bool on) {
  Q_ASSERT(isVirtual());
  if (!isVirtual()) return;
  static_cast<VirtualOutput*>(output(deviceIndex))->setCapture(on);
}

std::vector<float> AudioEngine::takeCapture(int deviceIndex) {
  // Off the virtual clock the result is simply empty, without the assertion the other virtual
  // calls make.
  if (!isVirtual()) return {};
  return static_cast<VirtualOutput*>(output(deviceIndex))->takeCapture();
}

}  // namespace tvd::audio
