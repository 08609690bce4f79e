// A catalogue that stops taking writes while the program runs (its file or
// its folder made read-only, or immutable for a program running as root):
// the change the person asked for is refused with one message in words,
// once for each cause, and the file stays as it was.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QTest>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "../catalogue/ingestfixture.h"
#include "mw2fixture.h"
#include "platform/paths.h"

namespace {

using namespace mw2;

// Makes a file or folder refuse writes while it lives: immutable where the
// system lets this process set that (root), otherwise without write bits.
class Unwritable {
 public:
  explicit Unwritable(const QString& path) : path_(path) {
    perms_ = QFile::permissions(path);
    immutable_ = setImmutable(true);
    if (!immutable_) QFile::setPermissions(path, perms_ & ~(QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther |
                                                            QFile::WriteUser));
  }
  ~Unwritable() {
    if (immutable_) setImmutable(false);
    else QFile::setPermissions(path_, perms_);
  }
  // Whether a write into it is refused now.
  bool refuses() const { return ::access(QFile::encodeName(path_).constData(), W_OK) != 0; }

 private:
  bool setImmutable(bool on) {
    const int fd = ::open(QFile::encodeName(path_).constData(), O_RDONLY | O_NONBLOCK);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
      flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
  }
  QString path_;
  QFile::Permissions perms_;
  bool immutable_ = false;
};

QByteArray bytesOf(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class ReadOnlyCatalogueTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    threeTitles();
    subFillMenuList();
  }
  // Double-clicks the command list's item with this text.
  void run(const QString& text) {
    QListWidget* list = main().lstMenu[0];
    const QList<QListWidgetItem*> items = list->findItems(text, Qt::MatchExactly);
    ASSERT_EQ(items.size(), 1) << text.toStdString();
    list->setCurrentItem(items[0]);
    list->scrollToItem(items[0]);
    QCoreApplication::processEvents();
    const QPoint at = list->visualItemRect(items[0]).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
  }
};

TEST_F(ReadOnlyCatalogueTest, ARefusedChangeIsSaidInWordsOnceForEachCause) {
  const QString catalogue = tvd::cnDatabase().path();
  const QString folder = QFileInfo(catalogue).absolutePath();
  struct Case {
    const char* name;
    QString unwritable;
    QString cause;
  } cases[] = {{"file", catalogue, "the file is read-only"},
               {"folder", folder, "its folder " + folder + " is read-only"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QByteArray before = bytesOf(catalogue);
    const int seenBefore = static_cast<int>(prompts->seen().size());
    auto told = [&] { return prompts->texts().mid(seenBefore).filter("cannot be written"); };
    {
      Unwritable ro(c.unwritable);
      if (!ro.refuses()) GTEST_SKIP() << "this system lets every write through here";
      // Two tries at a new genre: the first is told, the second only logged.
      for (int round = 0; round < 2; ++round) {
        prompts->expect("Enter New Genre Name:", tvd::vbOK, QString("disco %1").arg(round));
        if (round == 0) prompts->expect("The catalogue " + catalogue + " cannot be written: " + c.cause);
        prompts->allow("Create another Genre now?", tvd::vbNo);
        run("Create New Genre");
      }
      ASSERT_EQ(told().size(), 1) << prompts->texts().join('|').toStdString();
      EXPECT_TRUE(told().first().contains("What was just changed is not stored.")) << told().first().toStdString();
      for (const QString& t : prompts->texts().mid(seenBefore)) {
        EXPECT_FALSE(t.contains("disk I/O error")) << t.toStdString();
        EXPECT_FALSE(t.contains("Do you want to attempt to continue?")) << t.toStdString();
      }
      EXPECT_EQ(prompts->remaining(), 0) << prompts->texts().mid(seenBefore).join('|').toStdString();
      EXPECT_EQ(bytesOf(catalogue), before);
    }
    // Writable again: the change goes through, and nothing is asked about it.
    prompts->expect("Enter New Genre Name:", tvd::vbOK, QString("soul ") + c.name);
    prompts->allow("Create another Genre now?", tvd::vbNo);
    run("Create New Genre");
    EXPECT_EQ(ingest::countOf("SELECT COUNT(*) FROM Genre WHERE GenreName = ?", {QString("Soul ") + c.name}), 1);
    EXPECT_EQ(ingest::countOf("SELECT COUNT(*) FROM Genre WHERE GenreName LIKE 'Disco%'"), 0);
    EXPECT_EQ(told().size(), 1);
  }
}

}  // namespace
