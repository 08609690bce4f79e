#include "decks/cuepointscan.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/audio/decoder.h"
#include "platform/textcodec.h"

namespace tvd {

namespace {

using audio::Decoder;

// Reads the next window of frames and sums the squares of each channel.
// Returns the frames read (fewer at the end of the title).
int readWindow(Decoder& d, std::vector<float>& buf, int frames, double& sumL, double& sumR) {
  int got = 0;
  sumL = sumR = 0;
  while (got < frames) {
    const int n = d.read(buf.data() + 2 * static_cast<size_t>(got), frames - got);
    if (n <= 0) break;
    got += n;
  }
  for (int i = 0; i < got; ++i) {
    const double l = buf[2 * static_cast<size_t>(i)], r = buf[2 * static_cast<size_t>(i) + 1];
    sumL += l * l;
    sumR += r * r;
  }
  return got;
}

bool cancelled(const std::atomic<bool>* cancel) { return cancel && cancel->load(std::memory_order_relaxed); }

}  // namespace

double meterLevel(double sumSquaresLeft, double sumSquaresRight, int64_t windowFrames) {
  if (windowFrames <= 0) return 0;
  auto channel = [&](double sum) {
    return std::nearbyint(std::min(100.0, 100.0 * std::sqrt(sum / static_cast<double>(windowFrames))));
  };
  return (channel(sumSquaresLeft) + channel(sumSquaresRight)) / 2.0;
}

int32_t cueScanWindowStart(int32_t lengthMs, int32_t scanTimeMs) {
  if (lengthMs >= scanTimeMs) return lengthMs - scanTimeMs;
  return lengthMs - static_cast<int32_t>(roundHalfEven(lengthMs / 2.0));
}

CuePointScan scanCuePoints(const CuePointScanRequest& request, const std::atomic<bool>* cancel) {
  CuePointScan out;
  audio::OpenResult opened = audio::openDecoder(request.fileName);
  if (!opened.decoder) {
    out.message = opened.message;
    switch (opened.error) {
      case audio::OpenError::NotFound:
      case audio::OpenError::NotRegular:
        out.outcome = CuePointScan::Outcome::Missing;
        break;
      case audio::OpenError::Unreadable:
      case audio::OpenError::TooLarge:
        out.outcome = CuePointScan::Outcome::Unreadable;
        break;
      default:
        out.outcome = CuePointScan::Outcome::Corrupt;
        break;
    }
    return out;
  }
  Decoder& d = *opened.decoder;
  const int rate = d.sampleRate();
  const int64_t lengthFrames = d.lengthFrames();
  const int32_t lengthMs = static_cast<int32_t>(std::lround(d.lengthMs()));
  out.PlayLength = lengthMs;
  // One window is 100 ms of the file's own frames.
  const int window = std::max(1, rate / (1000 / kLevelWindowMs));
  std::vector<float> buf(2 * static_cast<size_t>(window));
  auto msOfFrame = [&](int64_t frame) {
    return static_cast<int32_t>(std::min<int64_t>(lengthMs, std::llround(frame * 1000.0 / rate)));
  };
  // Reads the next window and gives its meter level; returns the frames read
  // (0 at the end). A short last window is read as the meter would: the rest
  // is silence.
  auto nextWindow = [&](double& level) {
    double l = 0, r = 0;
    const int got = readWindow(d, buf, window, l, r);
    out.decodedFrames += got;
    level = meterLevel(l, r, window);
    return got;
  };

  // The start: the meter reads each window at its end; the mark is where the
  // last quiet reading was taken, i.e. where the first loud window begins.
  int32_t cueStart = request.knownCueStart;
  if (cueStart == 0) {
    int32_t startPos = 0;
    int64_t frame = 0;
    bool found = false;
    while (frame < lengthFrames) {
      if (cancelled(cancel)) return out;
      double level = 0;
      const int got = nextWindow(level);
      if (got <= 0) break;
      if (level >= kCueStartLevel) {
        found = true;
        break;
      }
      frame += got;
      startPos = msOfFrame(frame);
    }
    if (!found) {
      out.outcome = CuePointScan::Outcome::Silent;
      return out;
    }
    cueStart = std::max(startPos, kSmallestCueStart);
  }
  out.CueStart = cueStart;

  // The end: every window of the scan window whose level is above the
  // threshold moves the mark to its end; the last one stays.
  const int32_t scanStartMs = cueScanWindowStart(lengthMs, request.scanTimeMs);
  const double threshold = lengthMs > kLongTitleMs ? kLongTitleMixOutLevel : 0.0;
  int64_t frame = std::clamp<int64_t>(std::llround(scanStartMs * double(rate) / 1000.0), 0, lengthFrames);
  if (!d.seek(frame)) {
    out.outcome = CuePointScan::Outcome::Corrupt;
    out.message = QStringLiteral("cannot seek");
    return out;
  }
  int32_t mixOut = lengthMs - request.defaultMixOutBefore;
  int32_t volume = 0;
  while (frame < lengthFrames) {
    if (cancelled(cancel)) return out;
    double level = 0;
    const int got = nextWindow(level);
    if (got <= 0) break;
    frame += got;
    if (level > threshold) {
      volume = static_cast<int32_t>(roundHalfEven(level));
      mixOut = msOfFrame(frame);
    }
  }
  out.CueEnd = mixOut;
  out.CueVolume = volume;
  out.outcome = CuePointScan::Outcome::Marked;
  return out;
}

}  // namespace tvd
