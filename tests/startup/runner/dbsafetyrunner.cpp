// A program the catalogue-safety tests run as a child process:
//   backup CATALOGUE FOLDER KEEP PAGES STAGE N
//       makes one start-up backup copy, printing each stage; at the N-th
//       time STAGE is reached it prints PAUSED and waits to be killed.
//   fulldisk start|exit|exitall|exitallthin tmpfs|rlimit
//       starts (and for "exit..." ends) the program on a catalogue whose disk
//       is full, printing every message; the disk is a small tmpfs mounted
//       over the data folder ("exitall...": over the whole home, settings
//       too) in a mount namespace of its own, or a file-size limit (NOMOUNT
//       is printed when no tmpfs can be mounted). "exitall" ends on a
//       catalogue with no free pages, which the exit does not compact.
//   hold
//       starts the program on the catalogue its settings name, prints READY
//       once the window shows (END n when the start ended) and keeps running
//       until its input is closed.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include "mainwindow/frmMain.h"
#include "platform/apperror.h"
#include "platform/audio/audioengine.h"
#include "platform/db.h"
#include "platform/paths.h"
#include "platform/prompts.h"
#include "platform/settings.h"
#include "startup/backupcopies.h"
#include "startup/mdlDatabase.h"
#include "mainwindow/startupmain.h"

namespace {

const char* g_pauseStage = nullptr;
int g_pauseAt = 0;
int g_seen = 0;

void printStage(const char* stage) {
  std::printf("%s\n", stage);
  std::fflush(stdout);
  if (g_pauseStage && std::strcmp(stage, g_pauseStage) == 0 && ++g_seen == g_pauseAt) {
    std::printf("PAUSED\n");
    std::fflush(stdout);
    char c;
    while (::read(0, &c, 1) != 0) {
    }
    std::_Exit(5);  // the parent closed the pipe instead of killing: not expected
  }
}

int runBackup(char** argv) {
  tvd::BackupJob job;
  job.source = QString::fromLocal8Bit(argv[2]);
  job.folder = QString::fromLocal8Bit(argv[3]);
  job.keep = std::atoi(argv[4]);
  job.pagesPerStep = std::atoi(argv[5]);
  job.at = QDateTime::currentDateTime();
  g_pauseStage = argv[6];
  g_pauseAt = std::atoi(argv[7]);
  tvd::setBackupStageHook(printStage);
  const tvd::BackupResult r = tvd::makeBackupCopy(job);
  std::printf("RESULT %d %s\n", static_cast<int>(r.outcome), qPrintable(r.detail));
  return 0;
}

bool writeMap(const char* file, const QByteArray& text) {
  const int fd = ::open(file, O_WRONLY);
  if (fd < 0) return false;
  const bool ok = ::write(fd, text.constData(), static_cast<size_t>(text.size())) == text.size();
  ::close(fd);
  return ok;
}

// A tmpfs of its own over the folder, seen by this process only.
bool mountTmpfs(const QString& folder, const char* options) {
  const uid_t uid = ::getuid();
  const gid_t gid = ::getgid();
  if (::unshare(CLONE_NEWNS) != 0) {
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    writeMap("/proc/self/setgroups", "deny");
    if (!writeMap("/proc/self/uid_map", "0 " + QByteArray::number(uid) + " 1") ||
        !writeMap("/proc/self/gid_map", "0 " + QByteArray::number(gid) + " 1"))
      return false;
  }
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  return ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, options) == 0;
}

// Fills the disk of the folder to the last byte.
void fillDisk(const QString& folder) {
  QFile filler(folder + "/filler.bin");
  if (!filler.open(QIODevice::WriteOnly)) return;
  const QByteArray block(4096, 'x');
  while (filler.write(block) == block.size() && filler.flush()) {
  }
  filler.close();
}

// A catalogue with 500 titles and most of its pages free: the exit compacts
// it; not thin, it has no free pages.
void makeThinCatalogue(const QString& path, bool thin = true) {
  tvd::createEmptyCatalogue(path);
  tvd::Database db;
  db.open(path);
  tvd::Transaction tx(db);
  for (int i = 0; i < (thin ? 2000 : 500); ++i)
    db.exec("INSERT INTO Titles (Artist, Song, FileName) VALUES (?, ?, ?)",
            {QString("Artist %1").arg(i), QString(300, QChar('s')), QString("/music/%1.mp3").arg(i)});
  db.exec("DELETE FROM Titles WHERE ID > 500");
  tx.commit();
}

// The running flag as the settings file on the disk holds it.
QByteArray runningFlagOnDisk() {
  QFile f(tvd::settingsFile(tvd::kAppTarvoVesk));
  if (!f.open(QIODevice::ReadOnly)) return "none";
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.trimmed().startsWith("IsRunning=")) return line.trimmed();
  return "none";
}

// Sound on the virtual clock, and every question printed for the test to
// read, answered with its default button.
void useVirtualSoundAndPrintPrompts() {
  tvd::audio::AudioEngineConfig config;
  config.backend = tvd::audio::AudioEngineConfig::Backend::Virtual;
  tvd::audio::AudioEngine::setShared(std::make_shared<tvd::audio::AudioEngine>(config));
  tvd::setPromptHandler([](const tvd::PromptRequest& r) {
    QString text = r.text;
    text.replace('\r', '|');
    std::printf("PROMPT %s\n", qPrintable(text));
    std::fflush(stdout);
    return tvd::PromptAnswer{tvd::defaultButton(r.style), QString()};
  });
}

int runFullDisk(char** argv) {
  const QString scenario = QString::fromLocal8Bit(argv[2]);
  const bool tmpfs = QString::fromLocal8Bit(argv[3]) == "tmpfs";
  const bool whole = scenario.startsWith("exitall");
  const QString data = tvd::Paths::dataDir();
  const QString full = whole ? QString::fromLocal8Bit(qgetenv("HOME")) : data;
  QDir().mkpath(data);
  if (tmpfs && !mountTmpfs(full, "size=16m")) {
    std::printf("NOMOUNT\n");
    return 3;
  }
  QDir().mkpath(data);
  // A write past the limit fails with EFBIG instead of ending the process.
  std::signal(SIGXFSZ, SIG_IGN);
  auto limitWrites = [tmpfs, full] {
    if (tmpfs) {
      fillDisk(full);
    } else {
      struct rlimit rl {1, RLIM_INFINITY};
      ::setrlimit(RLIMIT_FSIZE, &rl);
    }
  };

  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  int argc = 1;
  QApplication app(argc, argv);
  useVirtualSoundAndPrintPrompts();
  tvd::setEndProcessHandler([](int code) {
    std::printf("END %d\n", code);
    std::fflush(stdout);
  });
  QDir().mkpath(tvd::Paths::musicDir());
  const QString catalogue = tvd::Paths::defaultDatabase();
  makeThinCatalogue(catalogue, scenario != "exitall");

  if (scenario == "start") {
    limitWrites();
    Main();
  } else {
    Main();
    tvd::waitForBackgroundMDBBackup();
    frmMain* m = frmMain::loaded();
    if (!m) {
      std::printf("NOWINDOW\n");
      return 4;
    }
    limitWrites();
    m->cmdOpts_Click(0);
  }
  struct rlimit none {RLIM_INFINITY, RLIM_INFINITY};
  ::setrlimit(RLIMIT_FSIZE, &none);
  tvd::Database db;
  db.open(catalogue, tvd::Database::Mode::ReadOnly);
  std::printf("CATALOGUE %s %lld\n", qPrintable(db.scalar("PRAGMA integrity_check").toString()),
              db.scalar("SELECT COUNT(*) FROM Titles").toLongLong());
  std::printf("RUNNING %s\n", runningFlagOnDisk().constData());
  std::printf("LEFT %s\n", qPrintable(QDir(data).entryList(QDir::Files | QDir::Hidden).join(',')));
  return 0;
}

int runHold(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  useVirtualSoundAndPrintPrompts();
  bool ended = false;
  tvd::setEndProcessHandler([&ended](int code) {
    ended = true;
    std::printf("END %d\n", code);
    std::fflush(stdout);
  });
  QDir().mkpath(tvd::Paths::musicDir());
  Main();
  if (ended) return 0;
  std::printf("READY\n");
  std::fflush(stdout);
  char c;
  while (::read(0, &c, 1) > 0) {
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // It makes and fills catalogues: only ever in a test's private home.
  if (qEnvironmentVariableIsEmpty("XDG_DATA_HOME") || !qEnvironmentVariable("XDG_DATA_HOME").contains("tvdtest")) {
    std::fprintf(stderr, "dbsafetyrunner runs only under a test's private home\n");
    return 2;
  }
  if (argc >= 8 && std::strcmp(argv[1], "backup") == 0) return runBackup(argv);
  if (argc >= 4 && std::strcmp(argv[1], "fulldisk") == 0) return runFullDisk(argv);
  if (argc >= 2 && std::strcmp(argv[1], "hold") == 0) return runHold(argc, argv);
  std::fprintf(stderr, "usage: see the top of dbsafetyrunner.cpp\n");
  return 2;
}
