// Real-time scheduling as a desktop user gets it: no privilege, a limit on
// real-time priority (RLIMIT_RTPRIO, set by limits.conf or systemd) and,
// rtkit, the desktop's broker of it (here one of the test's own on a private
// bus). Each case runs the probe program in a process of its own under that
// limit, as an ordinary user when the tests run as root.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Probe {
  bool ran = false;
  QString error;
  std::map<std::string, std::string> values;  // outcome, policy, priority, tid, rttime, line
  std::string get(const char* key) const {
    const auto it = values.find(key);
    return it == values.end() ? std::string() : it->second;
  }
};

// The probe under RLIMIT_RTPRIO `limit`; a root run drops to the user nobody
// (65534) first, so that only the limit or rtkit can grant anything. The
// system bus is `bus` (by default one that is not there, so that a desktop's
// own rtkit never answers). The event loop runs meanwhile, for a service of
// the test's own on that bus.
Probe runProbe(const QTemporaryDir& dir, int limit, bool dropRoot, const QString& bus = {}) {
  Probe r;
  QStringList args{QStringLiteral("--rtprio=%1:%1").arg(limit)};
  if (dropRoot)
    args << QStringLiteral("setpriv") << QStringLiteral("--reuid=65534") << QStringLiteral("--regid=65534")
         << QStringLiteral("--clear-groups");
  args << dir.filePath(QStringLiteral("rtprobe"));
  QProcess p;
  p.setWorkingDirectory(dir.path());
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"),
             !bus.isEmpty() ? bus : QStringLiteral("unix:path=%1").arg(dir.filePath(QStringLiteral("no-bus"))));
  p.setProcessEnvironment(env);
  QEventLoop loop;
  QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
  QObject::connect(&p, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
  QTimer::singleShot(60000, &loop, &QEventLoop::quit);  // hang guard; a run takes well under a second
  p.start(QStringLiteral("prlimit"), args);
  loop.exec();
  if (p.state() != QProcess::NotRunning) {
    p.kill();
    p.waitForFinished(5000);
    r.error = QStringLiteral("the probe did not end");
    return r;
  }
  if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
    r.error = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
  }
  r.ran = true;
  for (const QString& line : QString::fromLocal8Bit(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
    const qsizetype eq = line.indexOf('=');
    if (eq > 0) r.values[line.left(eq).toStdString()] = line.mid(eq + 1).toStdString();
  }
  return r;
}

// rtkit as a desktop runs it, for the probe: the same names, properties and
// call, granting by its own privilege (when the test has it) or refusing.
class FakeRtkit : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.RealtimeKit1")
  Q_PROPERTY(int MaxRealtimePriority READ maxRealtimePriority)
  Q_PROPERTY(qlonglong RTTimeUSecMax READ rtTimeUSecMax)

 public:
  int maxRealtimePriority() const { return 15; }
  qlonglong rtTimeUSecMax() const { return 200000; }
  bool refuse = false;
  std::vector<std::pair<qulonglong, uint>> calls;

 public slots:
  void MakeThreadRealtime(qulonglong thread, uint priority) {
    calls.emplace_back(thread, priority);
    if (refuse) {
      sendErrorReply(QDBusError::AccessDenied, QStringLiteral("Operation not permitted"));
      return;
    }
    sched_param p{};
    p.sched_priority = int(priority);
    ::sched_setscheduler(pid_t(thread), SCHED_FIFO, &p);
  }
};

// A bus of the test's own that any user may reach, with the fake rtkit on it.
class PrivateBus {
 public:
  explicit PrivateBus(const QTemporaryDir& dir) : socket_(dir.filePath(QStringLiteral("system_bus_socket"))) {
    QFile conf(dir.filePath(QStringLiteral("bus.conf")));
    if (!conf.open(QIODevice::WriteOnly)) return;
    conf.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                              "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                              "<busconfig><type>custom</type><listen>unix:path=%1</listen><auth>EXTERNAL</auth>"
                              "<policy context=\"default\"><allow user=\"*\"/><allow own=\"*\"/>"
                              "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                              "</policy></busconfig>\n")
                   .arg(socket_)
                   .toUtf8());
    conf.close();
    daemon_.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--config-file=") + conf.fileName(), QStringLiteral("--nofork"),
                   QStringLiteral("--print-address=1")});
    if (!daemon_.waitForStarted(10000) || !daemon_.waitForReadyRead(10000)) return;
    address_ = QString::fromLocal8Bit(daemon_.readLine()).trimmed();
    QDBusConnection c = QDBusConnection::connectToBus(address_, QStringLiteral("fake-rtkit"));
    if (!c.isConnected() || !c.registerService(QStringLiteral("org.freedesktop.RealtimeKit1")) ||
        !c.registerObject(QStringLiteral("/org/freedesktop/RealtimeKit1"), &rtkit,
                          QDBusConnection::ExportAllProperties | QDBusConnection::ExportAllSlots))
      address_.clear();
    QFile::setPermissions(socket_, QFile::permissions(socket_) | QFileDevice::WriteOther | QFileDevice::ReadOther);
  }
  ~PrivateBus() {
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-rtkit"));
    daemon_.kill();
    daemon_.waitForFinished(5000);
  }
  QString address() const { return address_; }
  FakeRtkit rtkit;

 private:
  QString socket_;
  QProcess daemon_;
  QString address_;
};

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
    if (!p.ran || p.get("policy") != "fifo")
      return QStringLiteral("this machine grants no real-time scheduling: ") + QString::fromStdString(p.get("line"));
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
    EXPECT_EQ(p.get("outcome"), "fifo");
    EXPECT_EQ(p.get("policy"), "fifo");
    EXPECT_EQ(p.get("priority"), c.priority);
    EXPECT_NE(p.get("line").find(c.lineHas), std::string::npos) << p.get("line");
  }
}

TEST_F(RealtimeLimits, WithoutLimitOrRtkitTheThreadRunsAtNormalPriorityAndSaysWhy) {
  const Probe p = runProbe(dir_, 0, root_);
  ASSERT_TRUE(p.ran) << qPrintable(p.error);
  EXPECT_EQ(p.get("outcome"), "normal");
  EXPECT_EQ(p.get("policy"), "other");
  EXPECT_EQ(p.get("line"),
            "sound: real-time scheduling is not allowed (RLIMIT_RTPRIO 0, no system bus): the sound threads run at "
            "normal priority and a busy machine may interrupt the sound");
}

TEST_F(RealtimeLimits, WithoutLimitRtkitGrantsThePriorityItAllows) {
  if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
    GTEST_SKIP() << "dbus-daemon is not installed";
  PrivateBus bus(dir_);
  ASSERT_FALSE(bus.address().isEmpty()) << "the private bus or the fake rtkit on it did not start";
  const bool mayGrant = ::geteuid() == 0;  // the fake grants with the test's own privilege

  const Probe p = runProbe(dir_, 0, root_, bus.address());
  ASSERT_TRUE(p.ran) << qPrintable(p.error);
  EXPECT_EQ(p.get("outcome"), "rtkit");
  EXPECT_EQ(p.get("line"), "sound: the sound output thread runs with real-time scheduling granted by rtkit");
  // Asked for its own thread, at the highest priority rtkit allows below the
  // one wanted, having bounded its real-time CPU time as rtkit demands.
  ASSERT_EQ(bus.rtkit.calls.size(), 1u);
  EXPECT_EQ(std::to_string(bus.rtkit.calls[0].first), p.get("tid"));
  EXPECT_EQ(bus.rtkit.calls[0].second, 15u);
  EXPECT_EQ(p.get("rttime"), "200000");
  if (mayGrant) {
    EXPECT_EQ(p.get("policy"), "fifo");
    EXPECT_EQ(p.get("priority"), "15");
  }

  // rtkit saying no: normal priority, and the log line says why.
  bus.rtkit.refuse = true;
  bus.rtkit.calls.clear();
  const Probe refused = runProbe(dir_, 0, root_, bus.address());
  ASSERT_TRUE(refused.ran) << qPrintable(refused.error);
  EXPECT_EQ(refused.get("outcome"), "normal");
  EXPECT_EQ(refused.get("policy"), "other");
  EXPECT_EQ(bus.rtkit.calls.size(), 1u);
  EXPECT_EQ(refused.get("line").rfind(
                "sound: real-time scheduling is not allowed (RLIMIT_RTPRIO 0, rtkit refused: Operation not permitted)", 0),
            0u)
      << refused.get("line");
}

}  // namespace

#include "realtime_test.moc"
