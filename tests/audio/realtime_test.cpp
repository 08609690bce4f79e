// Real-time scheduling as a desktop user gets it: no privilege, a limit on
// real-time priority (RLIMIT_RTPRIO, set by limits.conf or systemd) and,
// here, no rtkit. Each case runs the probe program in a process of its own
// under that limit, as an ordinary user when the tests run as root.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

struct Probe {
  bool ran = false;
  QString error;
  QMap<QString, QString> values;  // outcome, policy, priority, line
};

// The probe under RLIMIT_RTPRIO `limit`; a root run drops to the user nobody
// (65534) first, so that only the limit can grant anything.
Probe runProbe(const QTemporaryDir& dir, int limit, bool dropRoot) {
  Probe r;
  QStringList args{QStringLiteral("--rtprio=%1:%1").arg(limit)};
  if (dropRoot)
    args << QStringLiteral("setpriv") << QStringLiteral("--reuid=65534") << QStringLiteral("--regid=65534")
         << QStringLiteral("--clear-groups");
  args << dir.filePath(QStringLiteral("rtprobe"));
  QProcess p;
  p.setWorkingDirectory(dir.path());
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // rtkit, where a desktop has it, would answer instead of the limit.
  env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"),
             QStringLiteral("unix:path=%1").arg(dir.filePath(QStringLiteral("no-bus"))));
  p.setProcessEnvironment(env);
  p.start(QStringLiteral("prlimit"), args);
  if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
    r.error = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
  }
  r.ran = true;
  for (const QString& line : QString::fromLocal8Bit(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
    const qsizetype eq = line.indexOf('=');
    if (eq > 0) r.values[line.left(eq)] = line.mid(eq + 1);
  }
  return r;
}

class RealtimeLimits : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"prlimit", "setpriv"})
      if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
        GTEST_SKIP() << tool << " (util-linux) is not installed";
    ASSERT_TRUE(dir_.isValid());
    // A copy the user nobody may run, wherever the build tree lies.
    const QString probe = dir_.filePath(QStringLiteral("rtprobe"));
    ASSERT_TRUE(QFile::copy(QCoreApplication::applicationDirPath() + "/rtprobe", probe));
    QFile::setPermissions(dir_.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                           QFileDevice::ReadOther | QFileDevice::ExeOther |
                                           QFileDevice::ReadGroup | QFileDevice::ExeGroup);
    QFile::setPermissions(probe, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                     QFileDevice::ExeOther | QFileDevice::ReadGroup | QFileDevice::ExeGroup);
    root_ = ::geteuid() == 0;
    if (root_) {
      // The user nobody must be able to run the copy (a temporary folder
      // under a private one is out of its reach) and root to become nobody.
      QProcess check;
      check.start(QStringLiteral("setpriv"), {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                              QStringLiteral("--clear-groups"), QStringLiteral("test"),
                                              QStringLiteral("-x"), probe});
      if (!check.waitForFinished(30000) || check.exitCode() != 0)
        GTEST_SKIP() << "the tests run as root but cannot run " << qPrintable(probe) << " as the user nobody";
    }
  }

  // Why this machine cannot grant real-time scheduling under a limit of
  // `limit` (empty: it can): the limit may not be raised that far (no
  // CAP_SYS_RESOURCE, as in many containers), or nothing real-time is
  // allowed at all.
  QString whyNoGrant(int limit) {
    rlimit rl{};
    if (::getrlimit(RLIMIT_RTPRIO, &rl) != 0) return QStringLiteral("RLIMIT_RTPRIO cannot be read");
    if (rl.rlim_max != RLIM_INFINITY && rl.rlim_max < rlim_t(limit)) {
      const Probe p = runProbe(dir_, limit, false);
      if (!p.ran)
        return QStringLiteral("RLIMIT_RTPRIO cannot be raised to %1 here (hard limit %2): %3")
            .arg(limit)
            .arg(qulonglong(rl.rlim_max))
            .arg(p.error.trimmed());
    }
    const Probe p = runProbe(dir_, limit, false);
    if (!p.ran || p.values.value("policy") != "fifo")
      return QStringLiteral("this machine grants no real-time scheduling: ") + p.values.value("line");
    return {};
  }

  QTemporaryDir dir_;
  bool root_ = false;
};

TEST_F(RealtimeLimits, TheLimitGrantsTheOutputThreadItsPriorityOrTheHighestBelowIt) {
  struct Case {
    int limit;
    const char* priority;
    const char* lineHas;
  };
  const Case cases[] = {
      {30, "20", "SCHED_FIFO, priority 20)"},          // room for the asked priority
      {20, "20", "SCHED_FIFO, priority 20)"},          // exactly the asked priority
      {10, "10", "SCHED_FIFO, priority 10 by RLIMIT_RTPRIO)"},  // only a lower one
      {1, "1", "SCHED_FIFO, priority 1 by RLIMIT_RTPRIO)"},
  };
  if (const QString why = whyNoGrant(30); !why.isEmpty()) GTEST_SKIP() << qPrintable(why);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    const Probe p = runProbe(dir_, c.limit, root_);
    ASSERT_TRUE(p.ran) << qPrintable(p.error);
    EXPECT_EQ(p.values.value("outcome"), "fifo");
    EXPECT_EQ(p.values.value("policy"), "fifo");
    EXPECT_EQ(p.values.value("priority"), c.priority);
    EXPECT_TRUE(p.values.value("line").contains(c.lineHas)) << qPrintable(p.values.value("line"));
  }
}

TEST_F(RealtimeLimits, WithoutLimitOrRtkitTheThreadRunsAtNormalPriorityAndSaysWhy) {
  const Probe p = runProbe(dir_, 0, root_);
  ASSERT_TRUE(p.ran) << qPrintable(p.error);
  EXPECT_EQ(p.values.value("outcome"), "normal");
  EXPECT_EQ(p.values.value("policy"), "other");
  EXPECT_EQ(p.values.value("line"),
            "sound: real-time scheduling is not allowed (RLIMIT_RTPRIO 0, no system bus): the sound threads run at "
            "normal priority and a busy machine may interrupt the sound");
}

}  // namespace
