// A full disk during the folder import: the import stops at the first write
// the disk refuses, says so once, and keeps the titles stored before. The
// disk is "full" through a file-size limit on this process while the import
// runs (writes past it fail as on a full disk).
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <csignal>
#include <sys/resource.h>

#include "catalogue/mdlImportAudio.h"
#include "ingestfixture.h"
#include "platform/db.h"
#include "startup/mdlDatabase.h"
#include "startup/mdlPublic.h"
#include "support/scriptedprompts.h"
#include "support/testenv.h"

using namespace tvd;

namespace {

// Writes past `bytes` fail with EFBIG while it lives.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    previous_ = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit rl {bytes, saved_.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &rl);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_);
  }

 private:
  struct rlimit saved_ {};
  void (*previous_)(int) = nullptr;
};

}  // namespace

TEST(ImportDiskFull, StopsAtTheFirstRefusedWriteWithOneMessageAndKeepsWhatWasStored) {
  const QString catalogue = ingest::freshCatalogue();
  const QString root = tvdtest::scratchDir("import-full");
  constexpr int kFolders = 30;
  for (int f = 0; f < kFolders; ++f)
    for (int t = 0; t < 2; ++t)
      ingest::mp3At(QString("%1/folder %2/Artist %2 - Song %3.mp3").arg(root).arg(f, 2, 10, QChar('0')).arg(t));
  const qint64 size = QFileInfo(catalogue).size();

  ImportChoices w;
  tvdtest::ScriptedPrompts prompts;
  prompts.allow(" new titles were added.");
  {
    // The catalogue may fill the pages it has, but not grow.
    const FileSizeLimit full(static_cast<rlim_t>(size));
    ImportAudioTitles(root, w);
  }
  // One box, at the end: the full disk first, then the count of what was
  // stored; nothing generic before it, no question per file.
  ASSERT_EQ(prompts.seen().size(), 1) << prompts.texts().join('|').toStdString();
  const QString said = prompts.texts().first();
  EXPECT_TRUE(said.startsWith("The disk is full: ")) << qPrintable(said);
  EXPECT_TRUE(said.contains("The import stopped here; the titles added before are kept."));
  const int64_t stored = ingest::countOf("SELECT COUNT(*) FROM Titles");
  EXPECT_GT(stored, 0);
  EXPECT_LT(stored, 2 * kFolders);
  EXPECT_TRUE(said.contains("\r\r" + QString::number(stored) + " new titles were added.")) << qPrintable(said);
  EXPECT_EQ(w.FilesAdded, stored);
  EXPECT_LT(w.FilesFound, 2 * kFolders);
  EXPECT_EQ(cnDatabase().scalar("PRAGMA integrity_check").toString(), "ok");
  cnDatabase().close();
}
