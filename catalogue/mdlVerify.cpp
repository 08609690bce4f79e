#include "catalogue/mdlVerify.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QSet>
#include <QTabWidget>
#include <array>
#include <memory>
#include <optional>
#include <sys/stat.h>

#include "catalogue/mdlImportAudio.h"
#include "catalogue/mdlTagWriter.h"
#include "catalogue/mdlTitleViews.h"
#include "catalogue/tagformats.h"
#include "catalogue/titlerowsview.h"
#include "catalogue/titleswindow.h"
#include "decks/playfailures.h"
#include "platform/apperror.h"
#include "platform/clock.h"
#include "platform/db.h"
#include "platform/noticelog.h"
#include "platform/paths.h"
#include "platform/prompts.h"
#include "platform/tags/audiofile.h"
#include "platform/tags/fileio.h"
#include "platform/tags/tageditor.h"
#include "platform/textcodec.h"
#include "startup/mdlDatabase.h"
#include "startup/mdlFunctions.h"
#include "startup/mdlPublic.h"

using namespace tvd;

namespace {

constexpr const char* kModule = "mdlProcedures";
constexpr const char* kProc = "subVerifyFiles";

template <class F>
bool trap(F&& body) {
  return step(kModule, kProc, std::forward<F>(body));
}

void letEventsRun() { QCoreApplication::processEvents(); }

bool isFolder(const QString& path) {
  struct stat st {};
  return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isFile(const QString& path) {
  struct stat st {};
  return ::stat(QFile::encodeName(path).constData(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// A missing file counts as gone only when its folder is there, on the volume
// the title was imported from; otherwise the folder was moved or the volume
// is not mounted, and the title is kept.
bool reallyGone(const QString& path, const QString& volume) {
  if (!path.startsWith(u'/')) return false;
  const QString folder = QFileInfo(path).absolutePath();
  if (!isFolder(folder)) return false;
  return volume.isEmpty() || volumeMountPoint(folder) == volume;
}

// One line of a log file, CR LF ended, written through at once.
class LineFile {
 public:
  explicit LineFile(QString path) : file_(std::move(path)) {}
  void create() {
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate))
      throw AppError(err::kPermissionDenied, "Permission denied: " + file_.fileName());
  }
  void append(const QString& line) {
    if (!file_.isOpen() && !file_.open(QIODevice::WriteOnly | QIODevice::Append))
      throw AppError(err::kPermissionDenied, "Permission denied: " + file_.fileName());
    const QByteArray bytes = (line + QStringLiteral("\r\n")).toUtf8();
    if (file_.write(bytes) != bytes.size() || !file_.flush())
      throw AppError(61, "Disk full: " + file_.fileName());
  }
  void close() { file_.close(); }

 private:
  QFile file_;
};

QString dayStamp() { return appClock().now().toString(QStringLiteral("yyyyMMdd")); }

// Restores the busy flag and the genre tab however the walk ends.
struct BusyGuard {
  BusyGuard() {
    trap([] {
      if (TitlesWindow* w = titlesWindow()) w->enableGenreTab(false);
    });
    pv().blnBusy = true;
  }
  ~BusyGuard() { release(); }
  void release() {
    if (done) return;
    done = true;
    pv().blnBusy = false;
    trap([] {
      if (TitlesWindow* w = titlesWindow()) w->enableGenreTab(true);
    });
  }
  bool done = false;
};

QString questionText(int titles) {
  const int64_t minutes = roundHalfEven(titles * 1.2 / 60.0);
  return QStringList{QStringLiteral("This utility will delete any titles from the database"),
                     QStringLiteral("that are not found on your hard drive."),
                     QString(),
                     QStringLiteral("In addition, all CuePoint as well as Artist and Title information"),
                     QStringLiteral("will optionally be saved to the Version 2 ID3 Tag."),
                     QString(),
                     QStringLiteral("Processing time for each audio file is approximately 1-2 seconds."),
                     QStringLiteral("This utility will require approximately ") + QString::number(minutes) +
                         QStringLiteral(" minutes to complete."),
                     QString(),
                     QStringLiteral("Do you want to continue?")}
      .join(u'\r');
}

// The walk over one title.
class TitleCheck {
 public:
  TitleCheck(LineFile& deletedLog, LineFile& uncheckedLog) : deleted_(deletedLog), unchecked_(uncheckedLog) {
    // A file whose tag could not be rewritten without moving its audio was
    // left untouched: it is listed with the reason.
    tags_.onNotTagged = [this](const QString& path, const QString& reason) {
      ++notTagged;
      trap([&] { unchecked_.append(path + QStringLiteral("\tnot tagged: ") + reason); });
    };
    // The first pass gives every file its own tag through a copy: the copies
    // are flushed together, then each takes its file's place.
    tags_.batch = &batch_;
  }
  // Stores what waits and puts the rewritten files in place (before the
  // lists close).
  void finish() {
    storeCues();
    tags_.finish();
  }

  // Titles whose file was there, titles kept because their folder or volume
  // is missing, files whose tag was left as it was.
  int checked = 0;
  int unchecked = 0;
  int notTagged = 0;

  void run(int64_t id, bool rewriteTags) {
    QString path, volume;
    int32_t cp[3] = {0, 0, 0};
    bool found = false;
    trap([&] {
      if (!select_.valid())
        select_ = cnDatabase().prepare(QStringLiteral(
            "SELECT FileName, DriveLetter, CuePoint1, CuePoint2, CuePoint3 FROM Titles WHERE ID = ?"));
      select_.reset();
      select_.bind(1, QVariant::fromValue<qlonglong>(id));
      if (select_.next()) {
        found = true;
        path = select_.text(0);
        volume = select_.text(1);
        for (int i = 0; i < 3; ++i) cp[i] = static_cast<int32_t>(select_.integer(2 + i));
      }
      select_.reset();
    });
    if (!found) return;  // removed meanwhile

    if (!isFile(path)) {
      if (!reallyGone(path, volume)) {
        ++unchecked;
        trap([&] { unchecked_.append(path); });
        return;
      }
      trap([&] {
        Transaction tx(cnDatabase());
        const QVariant key = QVariant::fromValue<qlonglong>(id);
        cnDatabase().exec(QStringLiteral("DELETE FROM GenreLink WHERE TitleID = ?"), {key});
        cnDatabase().exec(QStringLiteral("UPDATE Titles SET DeleteFlag = 1 WHERE ID = ?"), {key});
        tx.commit();
      });
      letEventsRun();
      trap([&] { deleted_.append(path); });
      letEventsRun();
      return;
    }

    ++checked;
    // Checked again: a title AutoPlay could not play may be drawn once more.
    if (!marksRead_) {
      marksRead_ = true;
      trap([&] { failed_ = playFailedTitles(cnDatabase()); });
    }
    if (failed_.contains(id)) trap([&] { clearUnplayable(cnDatabase(), id); });
    // Copies that killed tag rewrites left go, once per folder and run.
    const QString folder = QFileInfo(path).absolutePath();
    if (!cleanedFolders_.contains(folder)) {
      cleanedFolders_.insert(folder);
      tagio::removeStaleTagCopies(folder);
    }
    trap([&] { setAttributesNormal(path); });
    letEventsRun();
    auto& editor = pv().objTagEditor[0];
    if (!editor) editor = std::make_shared<TagEditor>();
    // The DJ cue points come only from a comment read from this file.
    std::optional<std::array<int32_t, 3>> now;
    if (trap([&] { editor->readV1Tag(path); })) {
      const CueDataText cue = CueDataText::parse(editor->comment());
      // A DJ cue point the comment left out to fit its field stays as the
      // catalogue has it (the own tag holds it).
      const std::optional<int32_t> read[3] = {cue.CuePoint1, cue.CuePoint2, cue.CuePoint3};
      now.emplace();
      for (int k = 0; k < 3; ++k)
        (*now)[static_cast<size_t>(k)] = read[k] ? *read[k] : (cue.LeftOut[static_cast<size_t>(k)] ? cp[k] : 0);
    }
    letEventsRun();
    if (rewriteTags) {
      tags_.write(id);
      // Where another program rewrote the comment, the writer took them
      // from our own tag (and put them back into the comment).
      if (const auto used = tags_.djCuePointsOf(id)) now = used;
      letEventsRun();
    }
    if (now && ((*now)[0] != cp[0] || (*now)[1] != cp[1] || (*now)[2] != cp[2])) {
      // Stored with the next batch of titles: one commit for many.
      cues_.push_back(Cues{id, {(*now)[0], (*now)[1], (*now)[2]}});
      if (cues_.size() >= 64) storeCues();
    }
  }

 private:
  struct Cues {
    int64_t id;
    int32_t cp[3];
  };
  void storeCues() {
    if (cues_.empty()) return;
    std::vector<Cues> cues;
    cues.swap(cues_);
    trap([&] {
      Transaction tx(cnDatabase());
      Statement s = cnDatabase().prepare(
          QStringLiteral("UPDATE Titles SET CuePoint1 = ?, CuePoint2 = ?, CuePoint3 = ? WHERE ID = ?"));
      for (const Cues& c : cues) {
        s.reset();
        s.bind(1, c.cp[0]);
        s.bind(2, c.cp[1]);
        s.bind(3, c.cp[2]);
        s.bind(4, QVariant::fromValue<qlonglong>(c.id));
        s.next();
      }
      s.reset();
      tx.commit();
    });
    if (const auto& view = pv().rsTitlesWork)
      for (const Cues& c : cues) view->refreshTitle(c.id);
  }
  std::vector<Cues> cues_;
  LineFile& deleted_;
  LineFile& unchecked_;
  Statement select_;
  TagWriteBatch batch_;
  TagWriter tags_;
  QSet<QString> cleanedFolders_;
  bool marksRead_ = false;
  QSet<int64_t> failed_;
};

}  // namespace

namespace tvd {

QString deletedFilesLogPath() {
  return Paths::join(Paths::dataDir(), QStringLiteral("TarvoVesk_Deleted_Files_") + dayStamp() + ".txt");
}

QString verifySummaryText(const VerifySummary& s) {
  auto titles = [](int n) { return n == 1 ? QStringLiteral("1 title") : QString::number(n) + " titles"; };
  QString text = s.cancelled ? QStringLiteral("Verify Titles was cancelled.") : QStringLiteral("Verify Titles is done.");
  text += u'\r' + titles(s.checked) + (s.checked == 1 ? QStringLiteral(" was") : QStringLiteral(" were")) +
          QStringLiteral(" checked; ") + titles(s.removed) +
          QStringLiteral(" whose file is gone ") + (s.removed == 1 ? QStringLiteral("was") : QStringLiteral("were")) +
          QStringLiteral(" removed from the catalogue.");
  if (s.unchecked > 0)
    text += u'\r' + titles(s.unchecked) + QStringLiteral(" could not be checked: the folder or the volume of ") +
            (s.unchecked == 1 ? QStringLiteral("its file is") : QStringLiteral("their files is")) +
            QStringLiteral(" missing, so ") + (s.unchecked == 1 ? QStringLiteral("it was kept.") : QStringLiteral("they were kept."));
  if (s.notTagged > 0)
    text += u'\r' + (s.notTagged == 1 ? QStringLiteral("1 file") : QString::number(s.notTagged) + " files") +
            QStringLiteral(" could not be tagged and ") + (s.notTagged == 1 ? QStringLiteral("was") : QStringLiteral("were")) +
            QStringLiteral(" left as ") + (s.notTagged == 1 ? QStringLiteral("it was.") : QStringLiteral("they were."));
  if (!s.uncheckedList.isEmpty()) text += QStringLiteral("\rThey are listed in ") + s.uncheckedList + u'.';
  return text;
}

QString uncheckedFilesListPath() {
  return Paths::join(Paths::dataDir(), QStringLiteral("TarvoVesk_Unchecked_Files_") + dayStamp() + ".txt");
}

}  // namespace tvd

void subVerifyFiles(bool Unused, bool Silent) {
  (void)Unused;
  PublicVariables& p = pv();
  // 1. Never while a deck plays.
  if (fncIsSystemPlaying()) return;

  // 2. The day's log, created anew.
  LineFile deleted(deletedFilesLogPath());
  LineFile unchecked(uncheckedFilesListPath());
  trap([&] {
    Paths::ensureDir(Paths::dataDir());
    deleted.create();
    QFile::remove(uncheckedFilesListPath());
  });

  // 3.-4.
  trap([] {
    if (TitlesWindow* w = titlesWindow()) w->showTitleTab(0);
  });
  letEventsRun();
  const std::shared_ptr<TitleRowsView> view = p.rsTitles;
  if (!view || view->recordCount() < 1) {
    // Asked for by the user, an empty list is said so; the silent runs after
    // an import and at start pass over it.
    if (!Silent) MsgBox(QStringLiteral("There are no titles in the list to verify!"), vbInformation);
    return;
  }

  // 5.-6. The questions.
  bool rewriteTags = true;
  if (!Silent) {
    if (MsgBox(questionText(view->recordCount()), vbYesNo | vbQuestion | vbDefaultButton2,
               QStringLiteral("Verify Files / Save ID3 v2 Data")) != vbYes)
      return;
    rewriteTags = MsgBox(QStringLiteral("Update ID3v2 Tag During Verify Process?"), vbYesNo | vbQuestion) == vbYes;
  }

  VerifySummary summary;
  int removed = 0;
  {
    // 7.-8.
    BusyGuard busy;
    trap([&] {
      if (TitlesWindow* w = titlesWindow())
        w->showStandBy(rewriteTags ? QStringLiteral("Verifying titles and saving ID3v1 & ID3v2 tag data ...please "
                                                    "stand by  (Press <ESC> to cancel)")
                                   : QStringLiteral("Verifying titles and saving ID3v1 tag data ...please stand by  "
                                                    "(Press <ESC> to cancel)"));
    });

    // 9. The walk goes over the titles listed now, by ID, whatever the
    // grid shows meanwhile.
    const QVector<int64_t> ids = view->ids();
    view->moveFirst();
    letEventsRun();
    p.blnCancel = false;
    trap([] {
      if (TitlesWindow* w = titlesWindow()) w->focusTitles();
    });

    // 10.
    TitleCheck check(deleted, unchecked);
    TitleCheck* counted = &check;
    // A full disk ends the walk at the first write it refuses, with one message.
    const DiskFullStop fullDisk(
        QStringLiteral("The verification stopped here; the titles checked before are kept as they are."));
    for (int i = 0; i < ids.size(); ++i) {
      if (view->idAt(i) == ids[i]) view->setAbsolutePosition(i);
      letEventsRun();
      if (p.blnCancel || fullDisk.stopped()) break;
      check.run(ids[i], rewriteTags);
      if (i + 1 < ids.size()) {
        trap([&] {
          TitlesWindow* w = titlesWindow();
          if (w && w->shownTitles() == view.get()) w->moveToPosition(i + 1);
        });
        letEventsRun();
      }
    }

    check.finish();
    // 11.-12. Every flagged title goes, with any genre link it still has.
    deleted.close();
    unchecked.close();
    trap([&] {
      Transaction tx(cnDatabase());
      cnDatabase().exec(QStringLiteral(
          "DELETE FROM GenreLink WHERE TitleID IN (SELECT ID FROM Titles WHERE DeleteFlag <> 0)"));
      cnDatabase().exec(QStringLiteral("DELETE FROM Titles WHERE DeleteFlag <> 0"));
      const int gone = cnDatabase().changes();
      tx.commit();
      removed = gone;
    });
    letEventsRun();
    summary.checked = counted->checked;
    summary.removed = removed;
    summary.unchecked = counted->unchecked;
    summary.notTagged = counted->notTagged;
    summary.cancelled = p.blnCancel;
    summary.diskFull = fullDisk.stopped();
    // 13.
    busy.release();
  }

  // 14.-15. All titles by artist and song; that is no genre view any more,
  // so a header sort afterwards sorts all titles.
  p.TitleView.blnGenreView = kFalse;
  subOpenRSBindGrids(QStringLiteral("SELECT * From Titles ORDER BY Artist,Song"),
                     QStringLiteral("SELECT Artist,Song,Bpm,Version,FileName,ID,Dp01,Dp02,Dp03,Dp04,Dp05,"
                                    "StartPlayDate,EndPlayDate From Titles ORDER BY Artist,Song"),
                     QString());
  trap([&] {
    if (p.rsTitlesWork && !p.rsTitlesWork->empty()) {
      p.rsTitlesWork->moveFirst();
      if (TitlesWindow* w = titlesWindow()) w->moveToPosition(0, false, true);
    }
  });
  letEventsRun();

  // 16.
  trap([] {
    if (TitlesWindow* w = titlesWindow()) w->closeStandBy();
  });
  letEventsRun();

  // One summary: to the person who asked for the run in a box, from the
  // runs after an import and at start in the log only.
  summary.uncheckedList = summary.unchecked + summary.notTagged > 0 ? uncheckedFilesListPath() : QString();
  const QString text = verifySummaryText(summary);
  logNotice(QString(text).replace(u'\r', u' '));
  if (!Silent && !summary.diskFull) MsgBox(text, vbInformation);
}
