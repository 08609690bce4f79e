#pragma once
// The sound cards' mixers: the master and wave volume of each, 0 to 65535.
// Mixer i belongs to output device i of the sound engine's list (the system's
// default device first, then each card); with no sound card there is none.
#include <QString>
#include <cstdint>
#include <optional>

namespace tvd::audio {

enum class MixerLine { Master, Wave };

class MixerBackend {
 public:
  virtual ~MixerBackend() = default;
  virtual int mixerCount() = 0;
  virtual QString mixerName(int mixer) = 0;
  // False when the mixer or its line does not exist or refuses the level.
  virtual bool setLevel(int mixer, MixerLine line, int level) = 0;
  // The line's level now; empty when the mixer or the line does not exist.
  virtual std::optional<int> level(int mixer, MixerLine line) = 0;
};

// ALSA simple mixer elements: "Master" (or the first playback volume the
// mixer has) and "PCM" (or "Wave"), scaled linearly over their own range.
class AlsaMixerBackend final : public MixerBackend {
 public:
  int mixerCount() override;
  QString mixerName(int mixer) override;
  bool setLevel(int mixer, MixerLine line, int level) override;
  std::optional<int> level(int mixer, MixerLine line) override;
};

// The mixers in use: ALSA's, unless another was installed. The environment
// variable TVD_MIXER=none gives none at all (test runs leave the machine's
// mixers alone).
MixerBackend& mixerBackend();
void setMixerBackend(MixerBackend* backend);  // nullptr restores the default

}  // namespace tvd::audio
