#pragma once
// Copies made by TagEditor::writeTags that wait to take their files' places.
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <deque>
#include <memory>

namespace tvd {

// Each copy is flushed to disk on a thread of the batch as soon as it is
// added, while the caller goes on with the next file; a copy whose flush has
// ended is renamed over its file. Flushes that wait side by side share the
// file system's journal commits, and the caller waits only when more copies
// wait than the batch holds. Every file is therefore the old or the new one
// whenever the process or the machine stops; a copy never renamed is removed
// by the next removeStaleTagCopies. Before a file of the batch is read
// again, commit.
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
  void add(const QString& fileName, int fd, const QByteArray& copy, const QByteArray& target,
           const QByteArray& folder);

 private:
  class Flusher;
  struct Copy {
    QString fileName;
    QByteArray copy, target, folder;
    int64_t bytes = 0;
    int result = 0;  // set by the flusher: 1 on disk, else -errno
  };
  // Renames the copies at the front whose flush has ended; with `wait`,
  // waits for each first.
  void settle(bool wait);
  void place(const Copy& c);
  Flusher& flusher();

  int maxCopies_;
  int64_t maxBytes_;
  int64_t bytes_ = 0;
  std::deque<std::unique_ptr<Copy>> waiting_;
  QHash<QString, int> names_;
  QStringList failed_;
  QList<QByteArray> renamedIn_;  // folders with renames not yet flushed
  std::unique_ptr<Flusher> flusher_;
};

}  // namespace tvd
