// The program's loader: finds libpulsmet.so beside the executable, binds the
// tempo export by name, reports a missing library as error 53 and tries
// again at the next call.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include "drumloop.h"
#include "platform/pulsmetloader/pulsmetloader.h"
#include "support/testenv.h"

namespace {

QString builtLibrary() { return QCoreApplication::applicationDirPath() + "/libpulsmet.so"; }

QString makeLoop(const QString& dir, double bpm) {
  drumloop::LoopSpec spec;
  spec.bpm = bpm;
  spec.seconds = 25;
  spec.channels = 1;
  const QString path = dir + "/loop ä.mp3";  // blank and non-ASCII letter in the name
  EXPECT_TRUE(drumloop::writeMp3(QFile::encodeName(path).toStdString(), drumloop::render(spec), 44100, 1));
  return path;
}

TEST(PulsmetLoader, FindsTheLibraryBesideTheProgramAndMeasures) {
  const QString dir = tvdtest::scratchDir("loader-beside");
  const QString loop = makeLoop(dir, 128);
  tvd::PulsmetLoader loader;
  EXPECT_FALSE(loader.isLoaded());  // nothing happens before the first measurement
  double progress = -1, confidence = -1;
  const tvd::PulsmetResult r = loader.getBpmFromFileXAudio(loop, 90, 190, &progress, &confidence);
  ASSERT_TRUE(r.ok) << r.errText.toStdString() << " " << loader.lastLoadError().toStdString();
  EXPECT_EQ(r.errNumber, 0);
  EXPECT_NEAR(r.bpm, 128, 0.5);
  EXPECT_EQ(progress, 1.0);
  EXPECT_GT(confidence, 0.0);
  EXPECT_TRUE(loader.isLoaded());
  EXPECT_EQ(loader.loadedPath(), builtLibrary());

  // A file that holds nothing measurable is no error: the call returns 0.
  const tvd::PulsmetResult none = loader.getBpmFromFileXAudio(dir + "/missing.mp3", 90, 190, &progress, &confidence);
  EXPECT_TRUE(none.ok);
  EXPECT_EQ(none.bpm, 0);
  EXPECT_EQ(confidence, 0);
}

TEST(PulsmetLoader, MissingLibraryIsFileNotFoundAndIsTriedAgain) {
  const QString dir = tvdtest::scratchDir("loader-missing");
  const QString loop = makeLoop(dir, 100);
  // A name the system's library search cannot find either.
  tvd::PulsmetLoader loader(QStringLiteral("libpulsmet-later.so"), {dir});
  double progress = -1, confidence = -1;
  tvd::PulsmetResult r = loader.getBpmFromFileXAudio(loop, 90, 190, &progress, &confidence);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.errNumber, 53);
  EXPECT_TRUE(r.errText.startsWith("File not found")) << r.errText.toStdString();
  EXPECT_EQ(r.bpm, 0);
  EXPECT_EQ(progress, -1);  // the library was never called
  EXPECT_FALSE(loader.isLoaded());
  EXPECT_EQ(loader.getBpmFromFileXAudio(loop, 90, 190, &progress, &confidence).errNumber, 53);

  // Installed between two calls: the next call loads it.
  ASSERT_TRUE(QFile::copy(builtLibrary(), dir + "/libpulsmet-later.so"));
  r = loader.getBpmFromFileXAudio(loop, 90, 190, &progress, &confidence);
  ASSERT_TRUE(r.ok) << loader.lastLoadError().toStdString();
  EXPECT_NEAR(r.bpm, 100, 0.5);
  EXPECT_EQ(loader.loadedPath(), dir + "/libpulsmet-later.so");
}

TEST(PulsmetLoader, LibraryWithoutTheExportFailsLikeAMissingOne) {
  const QString bin = QCoreApplication::applicationDirPath();
  tvd::PulsmetLoader loader(QStringLiteral("libpulsmet_noexport.so"), {bin});
  double progress = -1, confidence = -1;
  const tvd::PulsmetResult r = loader.getBpmFromFileXAudio("/nowhere.mp3", 90, 190, &progress, &confidence);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.errNumber, 53);
  EXPECT_FALSE(loader.isLoaded());
  EXPECT_TRUE(loader.lastLoadError().contains("BeatGetBpmFromFileXAudio")) << loader.lastLoadError().toStdString();
}

TEST(PulsmetLoader, ProgramWideLoaderLooksBesideTheProgram) {
  EXPECT_EQ(&tvd::pulsmetLoader(), &tvd::pulsmetLoader());
  EXPECT_EQ(tvd::PulsmetLoader::defaultSearchDirs(), QStringList{QCoreApplication::applicationDirPath()});
}

}  // namespace
