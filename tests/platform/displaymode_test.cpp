// The desktop's display mode comes back however the program ends, on a real
// X server with several modes (Xorg with the dummy video driver). Skipped
// with a message where such a server cannot start.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <memory>

#include "platform/paths.h"
#include "support/testenv.h"

namespace {

// The smallest configuration that gives the dummy screen two modes.
constexpr const char* kXorgConf = R"(Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 64000
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-200.0
  Modeline "1280x1024" 109.00 1280 1368 1496 1712 1024 1027 1034 1063 -hsync +vsync
  Modeline "1024x768" 63.50 1024 1072 1176 1328 768 771 775 798 -hsync +vsync
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Modes "1280x1024" "1024x768"
  EndSubSection
EndSection
)";

class DisplayModeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const QString xorg = QStandardPaths::findExecutable("Xorg");
    if (xorg.isEmpty() || QStandardPaths::findExecutable("xrandr").isEmpty())
      GTEST_SKIP() << "no Xorg or xrandr here (apt-get install xserver-xorg-core xserver-xorg-video-dummy "
                      "x11-xserver-utils)";
    dir = tvdtest::scratchDir("xorg");
    QFile conf(dir + "/xorg.conf");
    ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
    conf.write(kXorgConf);
    conf.close();
    // A display number nobody uses.
    for (display = 40 + int(QCoreApplication::applicationPid() % 200); display < 400; ++display)
      if (!QFileInfo::exists(QString("/tmp/.X11-unix/X%1").arg(display)) &&
          !QFileInfo::exists(QString("/tmp/.X%1-lock").arg(display)))
        break;
    server = std::make_unique<QProcess>();
    server->setProcessChannelMode(QProcess::MergedChannels);
    server->start(xorg, {QString(":%1").arg(display), "-config", dir + "/xorg.conf", "-noreset", "-nolisten", "tcp",
                         "-logfile", dir + "/xorg.log"});
    // The server is up once it takes a client: within a few seconds, even on
    // a loaded machine; one that takes ten times that is taken as absent.
    QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired() && server->state() != QProcess::NotRunning && size().isEmpty())
      QThread::msleep(100);
    if (size().isEmpty()) GTEST_SKIP() << "Xorg with the dummy driver does not start here: see " << qPrintable(dir);
    qputenv("DISPLAY", QString(":%1").arg(display).toLatin1());
  }
  void TearDown() override {
    if (server) {
      server->terminate();
      if (!server->waitForFinished(5000)) server->kill();
      server->waitForFinished(2000);
    }
    qunsetenv("DISPLAY");
  }

  // The screen's size as xrandr reports it ("1280x1024"); empty without a server.
  QString size() {
    QProcess x;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", QString(":%1").arg(display));
    x.setProcessEnvironment(env);
    x.start("xrandr", {"--current"});
    if (!x.waitForFinished(5000) || x.exitCode() != 0) return QString();
    const QString out = QString::fromLocal8Bit(x.readAllStandardOutput());
    const int at = out.indexOf(", current ");
    if (at < 0) return QString();
    return out.mid(at + 10, out.indexOf(',', at + 10) - at - 10).remove(' ');
  }
  void setSize(const QString& s) {
    ASSERT_EQ(tvdtest::runTool("xrandr", {"-d", QString(":%1").arg(display), "-s", s}), 0);
    ASSERT_EQ(size(), s);
  }
  // The probe's start-up switch, then its end; returns its output.
  QString runProbe(const QString& how, int* exitCode = nullptr) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "xcb");
    p.setProcessEnvironment(env);
    p.start(QCoreApplication::applicationDirPath() + "/displayprobe", {how});
    EXPECT_TRUE(p.waitForFinished(60000));  // a hang guard: the probe ends within seconds
    if (exitCode) *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
  }
  // Waits for the watcher: the size comes back once the probe is gone,
  // within a second or two; the bound is ten times more than that.
  QString sizeOnceSettled(const QString& expected) {
    QDeadlineTimer deadline(30000);
    QString now = size();
    while (now != expected && !deadline.hasExpired()) {
      QThread::msleep(100);
      now = size();
    }
    return now;
  }

  QString dir;
  int display = 0;
  std::unique_ptr<QProcess> server;
};

TEST_F(DisplayModeTest, TheDesktopsModeComesBackAfterAnOrderlyEndAndAfterAKill) {
  struct Case {
    const char* how;
    int exitCode;
  };
  for (const Case c : {Case{"exit", 16}, Case{"kill", -1}}) {
    SCOPED_TRACE(c.how);
    setSize("1280x1024");
    int code = 0;
    const QString out = runProbe(c.how, &code);
    // The switch is seen at once: the size read right after it is the new one.
    EXPECT_TRUE(out.startsWith("ORIG 1280x1024 SWITCHED 1024")) << qPrintable(out);
    EXPECT_EQ(code, c.exitCode);
    EXPECT_EQ(sizeOnceSettled("1280x1024"), "1280x1024");
    EXPECT_FALSE(QFileInfo::exists(tvd::Paths::displayModeFile()));
  }
}

TEST_F(DisplayModeTest, AStartThatFindsAnEarlierRunsModeSetsItFirst) {
  // An earlier run switched to 1024 x 768 and its watcher never ran (the
  // machine lost power): the desktop's own size is in the state file.
  setSize("1024x768");
  tvd::Paths::ensureDir(tvd::Paths::stateDir());
  QFile f(tvd::Paths::displayModeFile());
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(QString("1280 1024\n:%1\n").arg(display).toLatin1());
  f.close();
  const QString out = runProbe("exit");
  EXPECT_TRUE(out.startsWith("ORIG 1280x1024 SWITCHED 1024")) << qPrintable(out);
  EXPECT_EQ(sizeOnceSettled("1280x1024"), "1280x1024");
  EXPECT_FALSE(QFileInfo::exists(tvd::Paths::displayModeFile()));
}

TEST_F(DisplayModeTest, AScreenAlready1024WideIsLeftAlone) {
  setSize("1024x768");
  const QString out = runProbe("kill");
  EXPECT_TRUE(out.startsWith("ORIG 1024x768 SWITCHED 0")) << qPrintable(out);
  EXPECT_EQ(sizeOnceSettled("1024x768"), "1024x768");
  EXPECT_FALSE(QFileInfo::exists(tvd::Paths::displayModeFile()));
}

}  // namespace
