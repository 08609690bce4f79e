#include "catalogue/mdlImportAudio.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStorageInfo>
#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <vector>

#include "catalogue/mdlDeleteTitle.h"
#include "catalogue/mdlTitleViews.h"
#include "catalogue/titledata.h"
#include "platform/apperror.h"
#include "platform/db.h"
#include "platform/noticelog.h"
#include "platform/prompts.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/tags/audiofile.h"
#include "platform/tags/fileio.h"
#include "platform/tags/tageditor.h"
#include "startup/mdlDatabase.h"
#include "startup/mdlFunctions.h"
#include "startup/mdlPublic.h"

using namespace tvd;

namespace {

constexpr const char* kModule = "mdlAudio";
constexpr int kLowestBitRate = 128;

// Parts of a path that mark system and recycle folders, never imported.
bool refusedPath(const QString& path) {
  const QString upper = path.toUpper();
  // The desktop's trash folders stand for the recycle bin.
  return upper.contains(QStringLiteral("/WINDOWS")) || upper.contains(QStringLiteral("RECYCLE")) ||
         upper.contains(QStringLiteral("/.TRASH")) || upper.contains(QStringLiteral("/.LOCAL/SHARE/TRASH"));
}

// A window link for adds made outside an import run.
ImportChoices& noWindow() {
  static ImportChoices c;
  return c;
}

// The state of one import run. New rows are saved in one transaction per
// folder (pending events run only between folders); each title is a
// savepoint of its own, so a title whose row or genre link fails leaves
// nothing behind. Titles count once their folder's rows are safely stored.
class ImportRun {
 public:
  explicit ImportRun(ImportWindowLink& window) : window_(window), db_(cnDatabase()) {}
  ~ImportRun() {
    try {
      flush();
    } catch (...) {
    }
  }
  ImportRun(const ImportRun&) = delete;
  ImportRun& operator=(const ImportRun&) = delete;

  ImportWindowLink& window() { return window_; }

  // True when a title is catalogued under exactly this path.
  bool catalogued(const QString& path) {
    if (!lookup_.valid()) lookup_ = db_.prepare(QStringLiteral("SELECT FileName FROM Titles WHERE FileName = ?"));
    lookup_.reset();
    lookup_.bind(1, path);
    bool found = false;
    while (!found && lookup_.next()) found = lookup_.text(0) == path;
    lookup_.reset();
    return found;
  }

  const QString& mountPointOf(const QString& folder) {
    if (folder != mountFolder_) {
      mountFolder_ = folder;
      mountPoint_ = volumeMountPoint(folder);
    }
    return mountPoint_;
  }

  // Saves one title row and its genre link together.
  void save(const QVector<QVariant>& row, const QString& genreLink, const QString& fileName) {
    if (!batch_) batch_.emplace(db_);
    db_.execScript(QStringLiteral("SAVEPOINT title"));
    try {
      if (!insert_.valid())
        insert_ = db_.prepare(QStringLiteral(
            "INSERT INTO Titles (Artist, Song, Version, Bpm, CueStart, CueEnd, CuePoint1, CuePoint2, CuePoint3, "
            "Dp01, Dp02, Dp03, Dp04, Dp05, Verified, Genre, DriveLetter, PathName, FileName, BitRate, PlayLength, "
            "ImportSeq) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"));
      insert_.reset();
      insert_.bindAll(row);
      insert_.run();
      insert_.reset();
      if (!genreLink.isEmpty()) {
        const int64_t id = db_.lastInsertId();
        if (!link_.valid())
          link_ = db_.prepare(QStringLiteral("INSERT INTO GenreLink (GenreName, TitleID) VALUES (?, ?)"));
        link_.reset();
        link_.bindAll({genreLink, QVariant::fromValue<qlonglong>(id)});
        link_.run();
        link_.reset();
      }
      db_.execScript(QStringLiteral("RELEASE title"));
    } catch (...) {
      if (insert_.valid()) insert_.reset();
      if (link_.valid()) link_.reset();
      try {
        db_.execScript(QStringLiteral("ROLLBACK TO title; RELEASE title"));
      } catch (...) {
      }
      throw;
    }
    pending_.append(fileName);
  }

  // Stores the rows saved so far and counts them. Runs before pending events
  // and before any error report, so no transaction stays open meanwhile.
  void flush() {
    if (!batch_) return;
    QStringList done;
    done.swap(pending_);
    try {
      batch_->commit();
    } catch (const AppError& e) {
      batch_.reset();
      reportError(QString::fromUtf8(kModule), QStringLiteral("subAddTitleToDB"), e.number(), e.description());
      return;
    }
    batch_.reset();
    count(done);
  }

  void count(const QStringList& done) {
    PublicVariables& p = pv();
    for (const QString& name : done) {
      ++p.lngTitlesAdded;
      window_.addNewAdd(name);
      window_.setFilesAdded(p.lngTitlesAdded);
    }
  }

  // A failure of one add. A full disk stops the run (said once, at its end);
  // any other failure names the file in the end-of-scan list and the log
  // instead of a box per file: nobody need sit by an import.
  void fail(int32_t number, const QString& description) {
    if (number == err::kDiskFull) {
      // The refused write may have taken the folder's transaction with it:
      // rows it cannot store are not counted, and nothing else is said.
      dropOrStore();
      reportError(QString::fromUtf8(kModule), QStringLiteral("subAddTitleToDB"), number, description);
      return;
    }
    flush();
    const QString path = FileInProgress::current();
    if (!listsAtEnd || path.isEmpty()) {
      // One file added on its own has no end-of-scan list to name it in.
      reportError(QString::fromUtf8(kModule), QStringLiteral("subAddTitleToDB"), number, description);
      return;
    }
    logNotice(QStringLiteral("Import: ") + (path.isEmpty() ? QString() : path + QStringLiteral(": ")) + description);
    problems_.append(description);
  }

  // Puts the problems met while adding one file into the end-of-scan list:
  // a file that was not added as "could not be imported", one added all the
  // same (its data from its name, its tag left as it was) as "imported, but".
  void settle(const QString& path, bool saved) {
    if (problems_.isEmpty()) return;
    const QString why = problems_.join(QStringLiteral("; "));
    problems_.clear();
    if (saved) {
      if (!listed_.contains(path)) {
        listed_.insert(path);
        noted.append(path + QStringLiteral("\timported, but ") + why);
      }
    } else {
      skip(path, why);
    }
  }

  // Stores what the folder's transaction still holds; when the database
  // already gave it up, its rows are dropped without a word.
  void dropOrStore() {
    if (!batch_) return;
    QStringList done;
    done.swap(pending_);
    try {
      batch_->commit();
    } catch (...) {
      batch_.reset();
      return;
    }
    batch_.reset();
    count(done);
  }

  template <class F>
  bool addStep(F&& body) {
    try {
      body();
      return true;
    } catch (const AppError& e) {
      fail(e.number(), e.description());
    } catch (const std::exception& e) {
      fail(err::kIllegalCall, QString::fromUtf8(e.what()));
    }
    return false;
  }

  // A file the walk met but could not take whole, with the reason; each
  // file is listed once.
  void skip(const QString& path, const QString& reason) {
    if (listed_.contains(path)) return;
    listed_.insert(path);
    skipped.append(path + u'\t' + reason);
  }
  bool listed(const QString& path) const { return listed_.contains(path); }

  int32_t filesFound = 0;
  // A folder walk ends with the list of files left out; one file added on
  // its own reports its failures as they come.
  bool listsAtEnd = false;
  QStringList skipped;
  QStringList noted;
  // The chosen folder, resolved: a link whose file lies outside it is not imported.
  QString rootCanonical;
  // The folder deleted titles' files are moved into, as the file system
  // resolves it: the walk never goes in, so a deleted title stays deleted.
  QString deletedCanonical;

 private:
  ImportWindowLink& window_;
  Database& db_;
  std::optional<Transaction> batch_;
  QStringList pending_;
  QSet<QString> listed_;
  QStringList problems_;
  Statement lookup_, insert_, link_;
  QString mountFolder_, mountPoint_;
};

ImportRun* g_run = nullptr;

// A full disk ends the walk at the first write it refuses.
bool stoppedByFullDisk() {
  const DiskFullStop* stop = DiskFullStop::current();
  return stop && stop->stopped();
}

void letEventsRun() {
  if (g_run) g_run->flush();
  QCoreApplication::processEvents();
}

void addTitle(ImportRun& run, const QString& path, const QString& fileName, const QString& folderPath) {
  const FileInProgress naming(path);
  struct Settle {
    ImportRun& run;
    const QString& path;
    bool saved = false;
    ~Settle() { run.settle(path, saved); }
  } settle{run, path};
  // 1.-3. Refused paths, other extensions, files already catalogued.
  if (refusedPath(path)) return;
  const QString name = QFileInfo(path).fileName();
  const auto dot = name.lastIndexOf(u'.');
  if (dot < 0 || !name.mid(dot + 1).toUpper().startsWith(QStringLiteral("MP"))) return;
  bool known = false;
  if (!run.addStep([&] { known = run.catalogued(path); })) return;
  if (known) return;

  // The file keeps its name; it is only made writable for its owner.
  run.addStep([&] { setAttributesNormal(path); });

  // A file whose audio cannot be read counts as bit rate 0: not added.
  int bitRate = 0;
  int64_t lengthMs = 0;
  run.addStep([&] {
    try {
      const AudioProperties props = readAudioProperties(path);
      bitRate = props.bitRate;
      lengthMs = props.lengthMs;
    } catch (const AppError& e) {
      // A damaged file is listed once at the end of the scan, not reported
      // by a box of its own.
      if (e.number() != err::kCorruptAudio) throw;
      run.skip(path, QFileInfo(path).size() == 0 ? QStringLiteral("the file is empty")
                                                 : QStringLiteral("the file holds no MPEG audio that can be played"));
    }
  });
  if (bitRate < kLowestBitRate) {
    // Below the lowest bit rate the catalogue takes: named in the list, not dropped without a word.
    if (!run.listed(path))
      run.skip(path, QStringLiteral("its bit rate is %1 kbit/s, below the %2 kbit/s the catalogue takes")
                         .arg(bitRate)
                         .arg(kLowestBitRate));
    return;
  }

  PublicVariables& p = pv();
  auto& editor = p.objTagEditor[0];
  if (!editor) editor = std::make_shared<TagEditor>();
  // A tag that cannot be read gives nothing: the title then takes its data
  // from the file name, never from the tag of the file read before.
  if (!run.addStep([&] { editor->readTags(path); })) *editor = TagEditor();

  const TitleData d = titleDataFromTags(*editor, fileName);
  if (d.SongFromFileName) run.addStep([&] { writeNameBack(*editor, d, path); });

  ImportWindowLink& window = run.window();
  const bool withGenre = window.importWithGenre();
  const QString genre = withGenre ? window.importGenre() : QString();
  QVariant genreColumn;
  // The highlighted genre is the title's primary genre, whether or not the
  // file carries our tag; without one, the genre our tag names comes back.
  if (withGenre && !genre.isEmpty())
    genreColumn = genre;
  else if (d.Verified && !d.Genre.isEmpty())
    genreColumn = d.Genre;

  QString pathName = folderPath;
  if (!pathName.endsWith(u'/')) pathName += u'/';
  QString driveLetter;
  run.addStep([&] { driveLetter = run.mountPointOf(folderPath); });

  auto ms = [](const std::optional<int32_t>& v) { return QVariant(v.value_or(0)); };
  const QVector<QVariant> row = {
      d.Artist.left(100),
      d.Song.left(100),
      d.Version ? QVariant(d.Version->left(50)) : QVariant(),
      d.Bpm.value_or(0.0),
      ms(d.CueStart),
      ms(d.CueEnd),
      ms(d.CuePoint1),
      ms(d.CuePoint2),
      ms(d.CuePoint3),
      d.Dp[0] ? 1 : 0,
      d.Dp[1] ? 1 : 0,
      d.Dp[2] ? 1 : 0,
      d.Dp[3] ? 1 : 0,
      d.Dp[4] ? 1 : 0,
      d.Verified ? 1 : 0,
      genreColumn,
      driveLetter,
      pathName,
      path,
      bitRate,
      QVariant::fromValue<qlonglong>(lengthMs),
      p.lngImportSeq,
  };
  settle.saved = run.addStep([&] { run.save(row, withGenre ? genre : QString(), fileName); });
}

struct DirEntries {
  QStringList files;    // regular files, links to regular files included
  QStringList folders;  // real folders only
  // Files whose names are no valid UTF-8: they cannot be named in the
  // catalogue. Each is shown with its odd bytes as \xNN.
  QStringList badNames;
};

QString shownName(const QByteArray& raw) {
  QString out;
  for (qsizetype i = 0; i < raw.size();) {
    const auto lead = static_cast<unsigned char>(raw[i]);
    const qsizetype len = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    const QByteArray seq = len > 0 ? raw.mid(i, len) : QByteArray();
    const QString text = QString::fromUtf8(seq);
    if (len > 0 && seq.size() == len && !text.contains(QChar::ReplacementCharacter) && text.toUtf8() == seq) {
      out += text;
      i += len;
    } else {
      out += QStringLiteral("\\x%1").arg(lead, 2, 16, QChar('0'));
      ++i;
    }
  }
  return out;
}

// The folder's entries sorted by name. Throws AppError when it cannot be read.
DirEntries listFolder(const QString& folder) {
  const QByteArray native = QFile::encodeName(folder);
  DIR* dir = ::opendir(native.constData());
  if (!dir)
    throw AppError(errno == EACCES ? err::kPermissionDenied : err::kPathNotFound,
                   "Cannot read the folder " + folder);
  DirEntries out;
  const int fd = ::dirfd(dir);
  while (dirent* e = ::readdir(dir)) {
    const char* n = e->d_name;
    if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))) continue;
    struct stat st {};
    if (::fstatat(fd, n, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    bool isFile = S_ISREG(st.st_mode);
    bool isFolder = S_ISDIR(st.st_mode);
    if (S_ISLNK(st.st_mode)) {
      // Links to folders are not followed; a link to a file is that file.
      isFolder = false;
      isFile = ::fstatat(fd, n, &st, 0) == 0 && S_ISREG(st.st_mode);
    }
    const QString name = QFile::decodeName(n);
    // A name that does not survive decoding could not be opened again.
    if (QFile::encodeName(name) != QByteArray(n)) {
      if (isFile) {
        out.files.append(QString());
        out.badNames.append(shownName(QByteArray(n)));
      }
      continue;
    }
    if (isFile) out.files.append(name);
    if (isFolder) out.folders.append(name);
  }
  ::closedir(dir);
  std::sort(out.files.begin(), out.files.end());
  std::sort(out.folders.begin(), out.folders.end());
  return out;
}

QString joinPath(const QString& folder, const QString& name) {
  return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

}  // namespace

namespace tvd {

QString importLogPath() {
  return Paths::join(Paths::dataDir(), QStringLiteral("TarvoVesk_Import_") +
                                           appClock().now().toString(QStringLiteral("yyyyMMdd")) + ".txt");
}

QString filesText(int count) { return count == 1 ? QStringLiteral("1 file") : QString::number(count) + " files"; }

QString importSummaryText(int32_t added, const QString& diskFull, int notImported, int importedWithProblem,
                          const QString& logPath, const QStringList& listed) {
  QString text = QString::number(added) + QStringLiteral(" new titles were added.");
  if (!diskFull.isEmpty()) text = diskFull + QStringLiteral("\r\r") + text;
  if (added > 0)
    text += QStringLiteral("\r\rNewly added songs will fade out with 20 seconds remaining during AutoPlay\r"
                           "until the [ Set AutoPlay CuePoint utility ] has been run.");
  QStringList parts;
  if (notImported > 0)
    parts << filesText(notImported) + QStringLiteral(" could not be imported");
  if (importedWithProblem > 0)
    parts << filesText(importedWithProblem) + (importedWithProblem == 1 ? QStringLiteral(" was") : QStringLiteral(" were")) +
                 QStringLiteral(" imported with a problem");
  if (!parts.isEmpty()) {
    text += QStringLiteral("\r\r") + parts.join(QStringLiteral(" and "));
    if (!logPath.isEmpty()) {
      text += (notImported + importedWithProblem == 1 ? QStringLiteral("; it is listed in ") : QStringLiteral("; they are listed in ")) +
              logPath + u'.';
    } else {
      QStringList lines = listed;
      for (QString& l : lines) l.replace(u'\t', QStringLiteral(": "));
      text += QStringLiteral(":\r") + lines.join(u'\r');
    }
  }
  return text;
}

QString volumeMountPoint(const QString& path) {
  const QString root = QStorageInfo(path).rootPath();
  return root.isEmpty() ? QStringLiteral("/") : root;
}

}  // namespace tvd

void subAddTitleToDB(const QString& Path, const QString& FileName, const QString& FolderPath) {
  if (g_run) {
    addTitle(*g_run, Path, FileName, FolderPath);
    return;
  }
  ImportRun run(noWindow());
  addTitle(run, Path, FileName, FolderPath);
  run.flush();
}

void subScanImportFolder(const QString& FolderPath) {
  if (!g_run) return;
  ImportRun& run = *g_run;
  ImportWindowLink& window = run.window();
  if (!run.deletedCanonical.isEmpty()) {
    const QString here = QFileInfo(FolderPath).canonicalFilePath();
    if (here == run.deletedCanonical || here.startsWith(run.deletedCanonical + u'/')) return;
  }
  window.setDir(FolderPath);
  letEventsRun();

  // Copies left by a tag rewrite that was killed go with this pass.
  tagio::removeStaleTagCopies(FolderPath);
  DirEntries entries;
  try {
    entries = listFolder(FolderPath);
  } catch (const AppError&) {
    // A folder that cannot be read is passed over; the parent's walk goes on.
    return;
  }

  const bool refusedFolder = refusedPath(FolderPath);
  qsizetype bad = 0;
  for (const QString& name : entries.files) {
    if (stoppedByFullDisk()) break;
    window.setFilesFound(++run.filesFound);
    if (name.isEmpty()) {
      if (!refusedFolder)
        run.skip(joinPath(FolderPath, entries.badNames.value(bad)), QStringLiteral("the name is not valid UTF-8"));
      ++bad;
      continue;
    }
    if (refusedFolder) continue;
    const auto dot = name.lastIndexOf(u'.');
    if (dot < 0 || name.mid(dot + 1).toUpper() != QStringLiteral("MP3")) continue;
    const QString path = joinPath(FolderPath, name);
    if (!run.rootCanonical.isEmpty() && QFileInfo(path).isSymLink()) {
      const QString target = QFileInfo(path).canonicalFilePath();
      if (target.isEmpty() || !target.startsWith(run.rootCanonical)) continue;
    }
    subAddTitleToDB(path, name, FolderPath);
  }
  letEventsRun();

  if (!window.searchSubFolders() || stoppedByFullDisk()) return;
  for (const QString& name : entries.folders) {
    if (stoppedByFullDisk()) return;
    const QString sub = joinPath(FolderPath, name);
    window.setDir(sub);
    letEventsRun();
    subScanImportFolder(sub);
  }
}

void ImportAudioTitles(const QString& FolderPath, ImportWindowLink& Window) {
  PublicVariables& p = pv();
  if (p.blnImportRunning) return;

  const QFileInfo fi(FolderPath);
  if (FolderPath.isEmpty() || !fi.isDir()) {
    MsgBox(QStringLiteral("Import path not found!"), vbCritical);
    return;
  }
  const QString folder = QDir::cleanPath(fi.absoluteFilePath());

  auto stepOf = [](auto&& body) {
    step(kModule, "ImportAudioTitles", body, {err::kIllegalCall, err::kPermissionDenied});
  };

  Window.clearNewAdds();
  Window.setFilesFound(0);
  Window.setFilesAdded(0);
  p.lngTitlesAdded = 0;
  stepOf([&] { p.lngImportSeq = fncGetImportSeq(); });
  QCoreApplication::processEvents();

  {
    const DiskFullStop fullDisk(QStringLiteral("The import stopped here; the titles added before are kept."), true);
    ImportRun run(Window);
    run.listsAtEnd = true;
    run.rootCanonical = QFileInfo(folder).canonicalFilePath();
    if (!run.rootCanonical.endsWith(u'/')) run.rootCanonical += u'/';
    run.deletedCanonical = QFileInfo(deletedFilesFolder()).canonicalFilePath();
    struct Running {
      ImportRun* previous;
      explicit Running(ImportRun* r) : previous(g_run) {
        g_run = r;
        pv().blnImportRunning = true;
      }
      ~Running() {
        g_run = previous;
        pv().blnImportRunning = false;
      }
    } running(&run);
    stepOf([&] { subScanImportFolder(folder); });
    run.flush();
    QCoreApplication::processEvents();

    if (p.lngTitlesAdded != 0) Window.selectFirstNewAdd();
    // What the walk left out, or took with a problem, is listed in the
    // day's import log, never dropped without a word.
    const QStringList listed = run.skipped + run.noted;
    const QString log = importLogPath();
    bool written = false;
    if (!listed.isEmpty()) {
      stepOf([&] {
        Paths::ensureDir(Paths::dataDir());
        QFile f(log);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
          throw AppError(err::kPermissionDenied, "Permission denied: " + log);
        const QByteArray bytes = (listed.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8();
        if (f.write(bytes) != bytes.size() || !f.flush()) throw AppError(err::kDiskFull, "Disk full: " + log);
        written = true;
      });
    }
    // One box at the end of the scan: the count, the note on new titles, a
    // full disk and the files left out, together.
    MsgBox(importSummaryText(p.lngTitlesAdded, fullDisk.stopped() ? fullDisk.fullText() : QString(),
                             static_cast<int>(run.skipped.size()), static_cast<int>(run.noted.size()),
                             written ? log : QString(), listed),
           fullDisk.stopped() ? vbCritical : vbInformation);
    if (fullDisk.stopped())
      for (DiskFullStop* st = DiskFullStop::current(); st; st = st->outer()) st->markSaid();
    Window.setDir(QString());
    p.TitleView.blnGenreView = kFalse;
    stepOf([&] {
      subOpenRSBindGrids(QStringLiteral("SELECT * From Titles ORDER BY Artist,Song"),
                         QStringLiteral("SELECT Artist,Song,Bpm,Version,FileName,ID,Dp01,Dp02,Dp03,Dp04,Dp05,"
                                        "StartPlayDate,EndPlayDate From Titles ORDER BY Artist,Song"),
                         QString());
    });
  }
}
