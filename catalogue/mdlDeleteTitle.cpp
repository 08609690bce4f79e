/*
 * Deletes the current title in a fixed order: check that no deck holds it, ask twice, move its
 * file to the deleted-files folder, delete its rows, then reopen the list and go back to the same
 * place. The file goes before the rows, so a failed move leaves the catalogue as it was. The move
 * uses system calls that refuse to overwrite an existing file. Errors travel as AppError up to the
 * step calls, whose result decides whether the deletion goes on.
 */
#include "catalogue/mdlDeleteTitle.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "catalogue/genrerowsview.h"
#include "catalogue/mdlTitleViews.h"
#include "catalogue/titlerowsview.h"
#include "catalogue/titleswindow.h"
#include "platform/apperror.h"
#include "platform/db.h"
#include "platform/paths.h"
#include "platform/prompts.h"
#include "platform/tags/audiofile.h"
#include "startup/frmLogin.h"
#include "startup/mdlDatabase.h"
#include "startup/mdlPublic.h"

using namespace tvd;

namespace {

constexpr const char* kModule = "mdlProcedures";
constexpr const char* kProc = "subDeleteCurrentTitle";

// Turns an errno value into an AppError whose text is the given phrase plus the system's own
// message. Callers save errno before they close or unlink something, since those calls can
// overwrite it.
AppError ioError(const QString& what, int code) {
  const int32_t number = (code == EACCES || code == EPERM || code == EROFS || code == EBUSY) ? err::kPermissionDenied
                         : code == ENOENT                                                  ? err::kFileNotFound
                         : code == ENOSPC                                                  ? 61
                                                                                           : 57;
  return AppError(number, what + ": " + QString::fromLocal8Bit(std::strerror(code)));
}

// Copies src to dst (which must not exist) and flushes it to disk.
void copyFlushed(const QByteArray& src, const QByteArray& dst) {
  // O_NONBLOCK keeps the open from hanging on a named pipe that has no writer; the S_ISREG check
  // below then turns away whatever isn't a regular file.
  const int in = ::open(src.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (in < 0) throw ioError("Cannot read " + QFile::decodeName(src), errno);
  struct stat st {};
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(in);
    throw AppError(err::kFileNotFound, "Not a regular file: " + QFile::decodeName(src));
  }
  // O_EXCL makes the open fail if dst exists, even when it appeared after the name was chosen. It
  // also means that the unlink after a failed copy removes a file made here and not somebody
  // else's. The permission bits are the source's, less the umask.
  const int out = ::open(dst.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 0777);
  if (out < 0) {
    const int e = errno;
    ::close(in);
    throw ioError("Cannot write " + QFile::decodeName(dst), e);
  }
  char buf[1 << 16];
  int failure = 0;
  for (;;) {
    const ssize_t n = ::read(in, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      failure = errno;
      break;
    }
    // write may take fewer bytes than asked: if 40000 of 65536 go out, done becomes 40000 and the
    // next call sends the other 25536.
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(out, buf + done, static_cast<size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        failure = errno;
        break;
      }
      done += w;
    }
    if (failure) break;
  }
  // The caller removes the source next, so the data must be on disk before this returns. The
  // result of close counts too, because some file systems report a write error only there; the
  // first failure is the one kept.
  if (!failure && ::fsync(out) != 0) failure = errno;
  if (::close(out) != 0 && !failure) failure = errno;
  ::close(in);
  if (failure) {
    ::unlink(dst.constData());
    throw ioError("Cannot write " + QFile::decodeName(dst), failure);
  }
}

}  // namespace

namespace tvd {

QString deletedFilesFolder() { return Paths::join(Paths::musicDir(), QStringLiteral("Deleted Files")); }

QString freeNameIn(const QString& folder, const QString& fileName) {
  QString candidate = Paths::join(folder, fileName);
  struct stat st {};
  // lstat looks at the link itself, so a dangling symbolic link also counts as a taken name.
  if (::lstat(QFile::encodeName(candidate).constData(), &st) != 0) return candidate;
  // The number goes before the last dot: Song.mp3 becomes Song (2).mp3. A dot in first place
  // starts no extension, so .mp3 becomes .mp3 (2).
  const auto dot = fileName.lastIndexOf(u'.');
  const QString stem = dot > 0 ? fileName.left(dot) : fileName;
  const QString ext = dot > 0 ? fileName.mid(dot) : QString();
  for (int n = 2;; ++n) {
    candidate = Paths::join(folder, stem + QStringLiteral(" (%1)").arg(n) + ext);
    if (::lstat(QFile::encodeName(candidate).constData(), &st) != 0) return candidate;
  }
}

QString moveFileInto(const QString& fileName, const QString& folder) {
  if (!Paths::ensureDir(folder)) throw AppError(err::kPathNotFound, "Cannot create the folder " + folder);
  const QString target = freeNameIn(folder, QFileInfo(fileName).fileName());
  const QByteArray src = QFile::encodeName(fileName);
  const QByteArray dst = QFile::encodeName(target);
  // link + unlink never replaces a file that appeared meanwhile.
  if (::link(src.constData(), dst.constData()) == 0) {
    // Both names now lead to the same file. If the old one can't be removed, the new one is taken
    // back, so that the file is not left in two places.
    if (::unlink(src.constData()) != 0) {
      const int e = errno;
      ::unlink(dst.constData());
      throw ioError("Cannot move " + fileName, e);
    }
    return target;
  }
  const int e = errno;
  if (e != EXDEV && e != EPERM && e != ENOTSUP) throw ioError("Cannot move " + fileName, e);
  // Another volume (or a file system without hard links): copy, then remove.
  copyFlushed(src, dst);
  if (::unlink(src.constData()) != 0) {
    const int e2 = errno;
    ::unlink(dst.constData());
    throw ioError("Cannot move " + fileName, e2);
  }
  return target;
}

bool titleOnDeck(int64_t titleId, const QString& fileName) {
  // An ID of 0 means no title, so the answer is false even when a file name is given.
  if (titleId == 0) return false;
  for (const udtPlayer& deck : pv().Player) {
    if (deck.Loaded == 0) continue;
    // A deck holding a file opened from disk keeps the ID of the catalogue
    // title it held before; only the file it holds now counts for it.
    if (deck.NotInCatalogue == 0 && deck.TitleID == titleId) return true;
    if (!fileName.isEmpty() && deck.FilePath == fileName) return true;
  }
  return false;
}

void deleteTitleRows(int64_t titleId) {
  Database& db = cnDatabase();
  Transaction tx(db);
  // The links go in the same transaction as the title, so that none stay behind for a title that
  // is gone.
  db.exec(QStringLiteral("DELETE FROM GenreLink WHERE TitleID = ?"), {QVariant::fromValue<qlonglong>(titleId)});
  db.exec(QStringLiteral("DELETE FROM Titles WHERE ID = ?"), {QVariant::fromValue<qlonglong>(titleId)});
  tx.commit();
}

}  // namespace tvd

void subDeleteCurrentTitle() {
  PublicVariables& p = pv();
  TitlesWindow* w = titlesWindow();
  const TitleRowsView* shown = w ? w->shownTitles() : nullptr;
  if (!shown || shown->empty() || !p.rsTitles) {
    if (w) MsgBox(QStringLiteral("There is no title in the list to delete!"), vbInformation);
    return;
  }

  int64_t id = 0;
  QString artist, song, version, fileName;
  // The values are copied here because the later steps must act on the title the user was asked
  // about, even if the grid's current row changes.
  if (!step(kModule, kProc, [&] {
        const auto view = p.rsTitles;
        id = view->currentId();
        artist = view->fieldOf(id, QStringLiteral("Artist")).toString();
        song = view->fieldOf(id, QStringLiteral("Song")).toString();
        version = view->fieldOf(id, QStringLiteral("Version")).toString();
        fileName = view->fieldOf(id, QStringLiteral("FileName")).toString();
      }) ||
      id == 0)
    return;

  // 2. A deck holds this title (by ID: two titles may share artist and song).
  if (titleOnDeck(id, fileName)) {
    MsgBox(QStringLiteral("Cannot delete a song while it is loaded for playback!"), vbInformation);
    return;
  }

  // 3.-4.
  QString question = QStringLiteral("Confirm Deletion of: \r\r") + artist + QStringLiteral(" - ") + song;
  if (!version.isEmpty()) question += QStringLiteral(" ( ") + version + QStringLiteral(" )");
  question += QStringLiteral(" ??");
  if (MsgBox(question, vbYesNo | vbInformation | vbDefaultButton2) != vbYes) return;
  if (MsgBox(QStringLiteral("Are you sure?"), vbYesNo | vbQuestion | vbDefaultButton2) != vbYes) return;
  // Under supervisor security the title and its file go only with the system password.
  if (!supervisorAllows()) return;

  // 5. The rows go only once the file is out of the way (moved, or already gone).
  struct stat st {};
  // An empty name or a file that is already gone leaves only the rows to delete.
  const bool present = !fileName.isEmpty() && ::lstat(QFile::encodeName(fileName).constData(), &st) == 0;
  if (present) {
    const bool moved = step(kModule, kProc, [&] {
      try {
        setAttributesNormal(fileName);
      } catch (const AppError&) {
        // A file we may not chmod can still be moved when its folder allows it.
      }
      moveFileInto(fileName, deletedFilesFolder());
    });
    if (!moved) return;
  }

  // 6.-8.
  const int row = w->currentPosition();
  if (!step(kModule, kProc, [&] { deleteTitleRows(id); })) return;
  QCoreApplication::processEvents();

  // 9. The same kind of view again.
  if (p.TitleView.blnGenreView != 0 && p.rsGenre && !p.rsGenre->empty()) {
    subOpenRSBindGrids(genreTitlesQuery(p.rsGenre->genreName()));
  } else {
    const QString order = p.TitleView.blnSortBySong != 0  ? QStringLiteral("Song,Artist")
                          : p.TitleView.blnSortByBpm != 0 ? QStringLiteral("Bpm,Artist,Song")
                                                           : QStringLiteral("Artist,Song");
    subOpenRSBindGrids(TitleQuery::all(order));
  }

  // 10.-12. Back at the same row number: the title that followed is current.
  QCoreApplication::processEvents();
  // The flag stays up until the events that follow the move have run, so it is cleared after the
  // last processEvents and not before.
  p.blnGridRefill = true;
  step(kModule, kProc, [&] {
    TitlesWindow* now = titlesWindow();
    const TitleRowsView* listed = now ? now->shownTitles() : nullptr;
    if (!listed || listed->empty()) return;
    // After the reopening, the old row number belongs to the title that followed. If the last of 8
    // titles went, row 7 is clamped to 6, the new last one.
    now->moveToPosition(std::clamp(row, 0, listed->recordCount() - 1), false, true);
  });
  QCoreApplication::processEvents();
  p.blnGridRefill = false;
}
