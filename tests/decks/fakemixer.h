#pragma once
// A mixer back end in memory: named mixers whose lines keep a raw level in
// a range of their own, as a card's controls do, and count the levels put.
#include <QString>
#include <map>
#include <optional>
#include <vector>

#include "platform/audio/mixer.h"

namespace decktest {

class FakeMixer final : public tvd::audio::MixerBackend {
 public:
  struct Card {
    QString name;
    int rawMax = 65535;  // the line's own range is 0..rawMax
    bool hasWave = true;
    int rawMaster = 0;
    int rawWave = 0;
  };
  std::vector<Card> cards;
  int puts = 0;

  FakeMixer() { tvd::audio::setMixerBackend(this); }
  ~FakeMixer() override { tvd::audio::setMixerBackend(nullptr); }
  FakeMixer(const FakeMixer&) = delete;
  FakeMixer& operator=(const FakeMixer&) = delete;

  int mixerCount() override { return static_cast<int>(cards.size()); }
  QString mixerName(int m) override { return valid(m) ? cards[size_t(m)].name : QString(); }
  bool setLevel(int m, tvd::audio::MixerLine line, int level) override {
    int* raw = rawOf(m, line);
    if (!raw) return false;
    ++puts;
    const int max = cards[size_t(m)].rawMax;
    *raw = static_cast<int>((static_cast<long long>(level) * max + 32767) / 65535);
    return true;
  }
  std::optional<int> level(int m, tvd::audio::MixerLine line) override {
    int* raw = rawOf(m, line);
    if (!raw) return std::nullopt;
    const int max = cards[size_t(m)].rawMax;
    return static_cast<int>((static_cast<long long>(*raw) * 65535 + max / 2) / max);
  }

 private:
  bool valid(int m) const { return m >= 0 && m < static_cast<int>(cards.size()); }
  int* rawOf(int m, tvd::audio::MixerLine line) {
    if (!valid(m)) return nullptr;
    Card& c = cards[size_t(m)];
    if (line == tvd::audio::MixerLine::Wave) return c.hasWave ? &c.rawWave : nullptr;
    return &c.rawMaster;
  }
};

}  // namespace decktest
