#pragma once
// Copies made by TagEditor::writeTags that wait to take their files' places.
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

namespace tvd {

// Each copy is flushed to disk on a thread of the batch as soon as it is
// added, while the caller goes on with the next file; a copy whose flush has
// ended is renamed over its file. Flushes that wait side by side share the
// file system's journal commits, and the caller waits only when more copies
// wait than the batch holds. Every file is therefore the old or the new one
// whenever the process or the machine stops; a copy never renamed is removed
// by the next removeStaleTagCopies. Before a file of the batch is read
// again, commit.
//
// Where the file system can, a copy takes its file's place by exchanging
// names with it: the old file then stays, under the copy's name, as a spare
// in which a later copy on the same mount is written once that exchange is
// on disk. A file system that must find room for a new file among many
// recently deleted ones (ext4 without a journal skips them one by one) then
// creates few files.
class TagWriteBatch {
 public:
  // At most `copies` copies or `bytes` bytes of copies wait at once.
  explicit TagWriteBatch(int copies = 128, int64_t bytes = int64_t{64} << 20);
  ~TagWriteBatch();  // commits
  TagWriteBatch(const TagWriteBatch&) = delete;
  TagWriteBatch& operator=(const TagWriteBatch&) = delete;

  bool pending(const QString& fileName) const;
  // Puts every waiting copy in place and flushes the folders whose names
  // changed; returns the files that kept their old content since the last
  // commit (each logged).
  QStringList commit();
  // A finished, unflushed copy (the tag editor's), still open as fd, which
  // the batch closes. Renames the copies whose flush has ended; waits while
  // the batch is over its bounds.
  // `source` is the file as it stood when the copy was read from it: a file
  // changed meanwhile (another write of ours, another program) keeps its newer
  // content and the copy goes.
  void add(const QString& fileName, int fd, const QByteArray& copy, const QByteArray& target,
           const QByteArray& folder, int64_t bytes, const struct stat& source);
  // A file written in place, still open as fd, which the batch flushes
  // beside the walk and closes; commit waits for it.
  void flushWritten(const QString& fileName, int fd);
  // Tests only: runs on the flushing thread just before a copy takes its place.
  static void setBeforePlacing(void (*hook)(const QByteArray& target));
  // A spare on the folder's mount to write the next copy in, owned by this process
  // and by the file's owner and group, with no extended attributes, whose
  // exchange is on disk: its descriptor, name and size (the caller writes
  // from its start and cuts what is left); -1 when there is none.
  int takeSpare(const QByteArray& folder, uid_t uid, gid_t gid, QByteArray* name, int64_t* size);

 private:
  class Flusher;
  struct Copy {
    QString fileName;
    QByteArray copy, target, folder;
    int64_t bytes = 0;
    int64_t oldBytes = 0;  // the old file's, once exchanged
    ino_t sourceIno = 0;   // the file the copy was read from
    off_t sourceSize = 0;
    struct timespec sourceMtime {};
    int result = 0;  // set by the flusher: in place (renamed or exchanged), else -errno
  };
  // Renames the copies at the front whose flush has ended; with `wait`,
  // waits for each first.
  void settle(bool wait);
  void place(const Copy& c);
  Flusher& flusher();
  // The folder's flush to come, which puts its renames on disk.
  std::shared_ptr<int> folderFlush(const QByteArray& folder);
  // Starts the flushes of every folder with renames; with `wait`, waits for them.
  void flushFolders(bool wait);
  void dropSpares();
  struct Spare {
    QByteArray name, folder;  // where it stands
    uint64_t mount = 0;       // its folder's mount (0: unknown)
    // The flushes of both folders after its exchange.
    std::shared_ptr<int> onDisk, onDisk2;
    int64_t bytes = 0;
  };
  // The mount a folder is on, 0 when unknown; a name moves only within one.
  uint64_t mountOf(const QByteArray& folder);
  QHash<QByteArray, uint64_t> mounts_;

  int maxCopies_;
  int64_t maxBytes_;
  int64_t bytes_ = 0;
  std::deque<std::unique_ptr<Copy>> waiting_;
  struct Written {
    QString fileName;
    int result = 0;  // set by the flusher: 1 once on disk, else -errno
  };
  std::deque<std::unique_ptr<Written>> written_;  // files written in place, flushes not yet seen to end
  // Lets go of the flushes at the front that ended; with `wait`, waits for them all.
  void settleWritten(bool wait);
  QHash<QString, int> names_;
  QStringList failed_;
  QByteArray lastFolder_;
  QHash<QByteArray, std::shared_ptr<int>> toFlush_;  // folders with renames, flushes not started
  std::vector<std::shared_ptr<int>> flushing_;       // folder flushes started
  std::deque<Spare> spares_;
  int64_t spareBytes_ = 0;
  int sparesAwaitingFlush_ = 0;
  std::atomic<bool> exchange_{true};  // false once the file system refused an exchange
  std::unique_ptr<Flusher> flusher_;
};

}  // namespace tvd
