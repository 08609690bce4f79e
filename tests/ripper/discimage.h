#pragma once
// Generated BIN/CUE disc images that libcdio opens as a drive: audio tracks
// of known samples followed by one data track.
#include <QByteArray>
#include <QString>
#include <vector>

namespace tvdtest {

struct DiscImage {
  QString cue;
  QString bin;
  std::vector<int> trackFrames;      // frames (sectors) of each track, data track last
  std::vector<QByteArray> audio;     // the raw 16-bit little-endian samples of each audio track
};

// Audio tracks of the given lengths in frames (75 per second), then a data
// track of `dataFrames` frames (none when 0).
DiscImage makeDiscImage(const QString& dir, const std::vector<int>& audioFrames, int dataFrames = 150,
                        const QString& baseName = "disc");

}  // namespace tvdtest
