/*
 * Reads and sets sound card volumes through ALSA's simple mixer interface. Nothing is kept open
 * between calls: a call that gets or sets a level lists the cards afresh, turns the mixer index
 * into a control device name, opens that mixer, finds the element for the asked line, and closes
 * it all on return. An index may therefore mean another card once cards come or go. Levels are
 * scaled between 0 to 65535 and the element's own range in both directions. A separate accessor
 * chooses which backend callers get.
 */
#include "platform/audio/mixer.h"

#include <alsa/asoundlib.h>

#include <QByteArray>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace tvd::audio {
namespace {

constexpr int kFullLevel = 65535;

struct CardInfo {
  int number;
  QString name;
};

std::vector<CardInfo> cards() {
  std::vector<CardInfo> list;
  int card = -1;
  // Starting from -1 asks ALSA for the first card; it sets the number back to -1 after the last
  // one, which ends the loop.
  while (snd_card_next(&card) == 0 && card >= 0) {
    char* name = nullptr;
    QString n;
    if (snd_card_get_name(card, &name) == 0 && name) {
      n = QString::fromLocal8Bit(name);
      // ALSA allocates the name and leaves it to the caller to free.
      std::free(name);
    }
    list.push_back({card, n.isEmpty() ? QStringLiteral("Card %1").arg(card) : n});
  }
  return list;
}

// An open simple mixer, closed with the object.
class OpenMixer {
 public:
  explicit OpenMixer(const QByteArray& ctl) {
    if (snd_mixer_open(&h_, 0) < 0) {
      h_ = nullptr;
      return;
    }
    if (snd_mixer_attach(h_, ctl.constData()) < 0 || snd_mixer_selem_register(h_, nullptr, nullptr) < 0 ||
        snd_mixer_load(h_) < 0) {
      snd_mixer_close(h_);
      // A null handle marks the failed open: line() then finds nothing and the destructor does not
      // close twice.
      h_ = nullptr;
    }
  }
  ~OpenMixer() {
    if (h_) snd_mixer_close(h_);
  }
  OpenMixer(const OpenMixer&) = delete;
  OpenMixer& operator=(const OpenMixer&) = delete;

  // The element belongs to the open mixer, so it must not be used after this object is gone.
  snd_mixer_elem_t* line(MixerLine which) const {
    if (!h_) return nullptr;
    const char* const masterNames[] = {"Master"};
    const char* const waveNames[] = {"PCM", "Wave"};
    auto byName = [&](const char* name) -> snd_mixer_elem_t* {
      snd_mixer_selem_id_t* sid = nullptr;
      snd_mixer_selem_id_alloca(&sid);
      snd_mixer_selem_id_set_index(sid, 0);
      snd_mixer_selem_id_set_name(sid, name);
      snd_mixer_elem_t* e = snd_mixer_find_selem(h_, sid);
      // A control of the right name but without a playback volume counts as missing, so the search
      // goes on.
      return e && snd_mixer_selem_has_playback_volume(e) ? e : nullptr;
    };
    if (which == MixerLine::Master) {
      for (const char* n : masterNames)
        if (snd_mixer_elem_t* e = byName(n)) return e;
      // A card without a master control: its first playback volume rules it.
      for (snd_mixer_elem_t* e = snd_mixer_first_elem(h_); e; e = snd_mixer_elem_next(e))
        if (snd_mixer_selem_is_active(e) && snd_mixer_selem_has_playback_volume(e)) return e;
      return nullptr;
    }
    for (const char* n : waveNames)
      if (snd_mixer_elem_t* e = byName(n)) return e;
    return nullptr;
  }

 private:
  snd_mixer_t* h_ = nullptr;
};

// The control device of mixer i: the default device's, then each card's.
std::optional<QByteArray> controlOf(int mixer) {
  const std::vector<CardInfo> list = cards();
  // The empty check matters for index 0, which the range check alone would let through. The list's
  // size is itself a valid index: with two cards, 0 to 2 are accepted.
  if (list.empty() || mixer < 0 || mixer > static_cast<int>(list.size())) return std::nullopt;
  if (mixer == 0) return QByteArray("default");
  // Uses the card's ALSA number, not its place in the list, as numbers may have gaps: with cards 0
  // and 2, mixer 2 is "hw:2".
  return QByteArray("hw:") + QByteArray::number(list[size_t(mixer - 1)].number);
}

// Not owned: whoever installs a backend keeps it alive while it is in use.
MixerBackend* g_installed = nullptr;

class NoMixers final : public MixerBackend {
 public:
  int mixerCount() override { return 0; }
  QString mixerName(int) override { return QString(); }
  bool setLevel(int, MixerLine, int) override { return false; }
  std::optional<int> level(int, MixerLine) override { return std::nullopt; }
};

}  // namespace

int AlsaMixerBackend::mixerCount() {
  const size_t n = cards().size();
  return n == 0 ? 0 : static_cast<int>(n) + 1;
}

QString AlsaMixerBackend::mixerName(int mixer) {
  const std::vector<CardInfo> list = cards();
  if (list.empty() || mixer < 0 || mixer > static_cast<int>(list.size())) return QString();
  return mixer == 0 ? QStringLiteral("default") : list[size_t(mixer - 1)].name;
}

bool AlsaMixerBackend::setLevel(int mixer, MixerLine line, int level) {
  const auto ctl = controlOf(mixer);
  if (!ctl) return false;
  OpenMixer m(*ctl);
  snd_mixer_elem_t* e = m.line(line);
  if (!e) return false;
  long lo = 0, hi = 0;
  // An empty range has nothing to scale, and in level() it would divide by zero.
  if (snd_mixer_selem_get_playback_volume_range(e, &lo, &hi) < 0 || hi <= lo) return false;
  const double f = std::clamp(level, 0, kFullLevel) / double(kFullLevel);
  // With a range of 0 to 87, level 32768 gives 43.5007 and sets step 44; level() then reads back
  // 33144, so a level need not return exactly as it was set.
  const long v = lo + std::lround(f * double(hi - lo));
  return snd_mixer_selem_set_playback_volume_all(e, v) >= 0;
}

std::optional<int> AlsaMixerBackend::level(int mixer, MixerLine line) {
  const auto ctl = controlOf(mixer);
  if (!ctl) return std::nullopt;
  OpenMixer m(*ctl);
  snd_mixer_elem_t* e = m.line(line);
  if (!e) return std::nullopt;
  long lo = 0, hi = 0, v = 0;
  if (snd_mixer_selem_get_playback_volume_range(e, &lo, &hi) < 0 || hi <= lo) return std::nullopt;
  // Mono elements answer on the front-left channel too.
  if (snd_mixer_selem_get_playback_volume(e, SND_MIXER_SCHN_FRONT_LEFT, &v) < 0) return std::nullopt;
  return static_cast<int>(std::lround(double(std::clamp(v, lo, hi) - lo) * kFullLevel / double(hi - lo)));
}

MixerBackend& mixerBackend() {
  // An installed backend wins even over TVD_MIXER=none.
  if (g_installed) return *g_installed;
  static NoMixers none;
  static AlsaMixerBackend alsa;
  const char* env = std::getenv("TVD_MIXER");
  if (env && QByteArray(env) == "none") return none;
  return alsa;
}

void setMixerBackend(MixerBackend* backend) { g_installed = backend; }

}  // namespace tvd::audio
