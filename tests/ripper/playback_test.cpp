// Disc tracks as a source for the decks' sound engine.
#include <gtest/gtest.h>

#include <QtEndian>
#include <vector>

#include "platform/cd/cdaudiodecoder.h"
#include "ripfixture.h"

// Checks that a track's samples come back from a generated image unchanged, as floats from the
// decoder and as 16-bit samples from the sector reader. makeDisc has to run first, because it
// fills image with the cue path to open and the samples to compare with. Both tests read the
// second track, so a wrong start offset would show.
class RipperPlayback : public tvdtest::RipperFixture {};

TEST_F(RipperPlayback, DecoderGivesTheTrackSamplesAndSeeks) {
  makeDisc({40, 30});
  tvd::cd::CdAudioDecoder d(image.cue, 40, 30);
  EXPECT_EQ(d.sampleRate(), 44100);
  EXPECT_EQ(d.lengthFrames(), 30 * 588);
  const QByteArray& pcm = image.audio[1];
  auto sample = [&](int64_t frame, int ch) {
    return qFromLittleEndian<int16_t>(pcm.constData() + frame * 4 + ch * 2) / 32768.0f;
  };
  std::vector<float> buf(2 * 5000);
  int64_t at = 0;
  int n;
  while ((n = d.read(buf.data(), 5000)) > 0) {
    for (int i = 0; i < n; i += 997) {
      ASSERT_FLOAT_EQ(buf[i * 2], sample(at + i, 0)) << at + i;
      ASSERT_FLOAT_EQ(buf[i * 2 + 1], sample(at + i, 1)) << at + i;
    }
    at += n;
  }
  EXPECT_EQ(at, 30 * 588);  // exactly the track, nothing of the next one
  // Sample frame 5887 lies 7 into sector 10, so this seek does not land on a sector boundary.
  ASSERT_TRUE(d.seek(10 * 588 + 7));
  ASSERT_EQ(d.read(buf.data(), 1), 1);
  EXPECT_FLOAT_EQ(buf[0], sample(10 * 588 + 7, 0));

  tvd::cd::CdAudioDecoder gone(dir + "/none.cue", 0, 10);
  EXPECT_EQ(gone.read(buf.data(), 100), 0);  // a missing disc ends the track
}

#include "platform/cd/cdreader.h"

TEST_F(RipperPlayback, SecureReadingGivesTheSameSamplesAsTheImage) {
  makeDisc({120, 90});
  for (bool secure : {true, false}) {
    tvd::cd::CdReader reader;
    ASSERT_TRUE(reader.open(image.cue, secure));
    ASSERT_TRUE(reader.seek(120));
    QByteArray got;
    for (int f = 0; f < 90; ++f) {
      const int16_t* s = reader.read({});
      ASSERT_NE(s, nullptr) << f;
      QByteArray le(2352, '\0');
      // The samples arrive in host order; storing them little-endian lets the bytes be compared
      // with the image on any host.
      for (int i = 0; i < 588 * 2; ++i) qToLittleEndian<int16_t>(s[i], le.data() + i * 2);
      got += le;
    }
    EXPECT_TRUE(got == image.audio[1]) << (secure ? "paranoia" : "plain");
  }
}
