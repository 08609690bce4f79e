/*
 * Runs an external gain program over the files of the selected titles, or of all titles not yet
 * marked, and keeps the Normalized flag in the Titles table in step with the result. Both entry
 * points gather pairs of title ID and path, drop those without a regular file, and hand the rest
 * to Normalizer, which works in batches and sorts the IDs into succeeded and failed. Only
 * succeeded IDs are offered for marking, and the flag is written after the user agrees. A shared
 * flag keeps a second run from starting while events are pumped during the first. The remaining
 * procedures change flags or cue points for the whole table and touch no audio.
 */
#include "catalogue/mdlNormalize.h"

#include <QCoreApplication>
#include <QFile>
#include <QProgressDialog>
#include <QStandardPaths>
#include <memory>
#include <sys/stat.h>

#include "catalogue/mdlTitleViews.h"
#include "catalogue/titlerowsview.h"
#include "catalogue/titleswindow.h"
#include "platform/apperror.h"
#include "platform/db.h"
#include "platform/process.h"
#include "platform/prompts.h"
#include "startup/mdlDatabase.h"
#include "startup/mdlFunctions.h"
#include "startup/mdlPublic.h"

using namespace tvd;

namespace {

constexpr const char* kModule = "mdlProcedures";

// Needed because the run pumps the event loop, so a command could arrive while a batch is still at
// work.
bool g_normalizing = false;

// Only absolute paths are handed on, so no file name can pass for an option.
bool isRegularFile(const QString& path) {
  // stat follows links, so a link to a regular file passes; an empty path already fails the
  // leading slash test.
  struct stat st {};
  return path.startsWith(u'/') && ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

QString cannotFindText() { return "Cannot find " + normalizerProgram() + ", or it is not installed!"; }

// Runs the normaliser with a small progress window; the window's Cancel stops
// the run after the file or batch at work.
NormalizeOutcome normalizeWithProgress(const QVector<NormalizeItem>& items) {
  QProgressDialog progress(QStringLiteral("Normalizing audio files ..."), QStringLiteral("Cancel"), 0,
                           static_cast<int>(items.size()));
  progress.setWindowTitle(kCaption);
  progress.setWindowModality(Qt::ApplicationModal);
  // Zero shows the window at once instead of after Qt's usual delay.
  progress.setMinimumDuration(0);
  // Without these two, reaching the maximum would reset and hide the dialog by itself; here it
  // stays until the run has returned.
  progress.setAutoClose(false);
  progress.setAutoReset(false);
  progress.setValue(0);
  // The callbacks borrow the dialog by reference, which holds because it outlives the normaliser.
  // Pumping events is what lets a click on Cancel be noticed at all.
  Normalizer normalizer([] { QCoreApplication::processEvents(); }, [&] { return progress.wasCanceled(); },
                        [&](int done, int total) {
                          progress.setLabelText(QString("Normalizing audio files ... %1 of %2").arg(done).arg(total));
                          progress.setValue(done);
                        });
  NormalizeOutcome outcome = normalizer.run(items);
  progress.hide();
  QCoreApplication::processEvents();
  return outcome;
}

// Tells the user what did not work; true when some file was normalised.
bool reportOutcome(const NormalizeOutcome& o, int total) {
  if (o.programMissing) {
    MsgBox(cannotFindText(), vbCritical, kCaption);
  } else if (o.startFailed) {
    MsgBox(normalizerProgram() + " could not be started!\r\r" + o.errorText, vbCritical, kCaption);
  } else if (!o.failed.isEmpty()) {
    MsgBox(QString::number(o.failed.size()) + " of " + QString::number(total) +
               " audio file(s) could not be normalized.\rThey will not be marked as Normalized.",
           vbExclamation, kCaption);
  }
  // Judged apart from the messages above: when a later batch could not start, files done by
  // earlier batches can still be marked. A cancelled run gets no message of its own.
  return !o.succeeded.isEmpty();
}

void askAndMark(const NormalizeOutcome& o) {
  // Declining leaves the flag at 0 although the files were changed, so the next run over all
  // titles takes them again.
  if (MsgBox("Mark these titles as Normalized?", vbYesNo | vbQuestion, kCaption) != vbYes) return;
  markNormalized(o.succeeded);
}

// Clears the flag on every way out of the scope, early returns and exceptions included.
struct Running {
  Running() { g_normalizing = true; }
  ~Running() { g_normalizing = false; }
};

}  // namespace

namespace tvd {

QString normalizerProgram() { return QStringLiteral("mp3gain"); }

bool normalizerAvailable() { return !QStandardPaths::findExecutable(normalizerProgram()).isEmpty(); }

// Options go first, then the paths. -r applies track gain to each file and -k lowers that gain
// where it would clip.
QStringList Normalizer::arguments(const QStringList& files) {
  // Never "-s i": that would add frames to the ID3v2 tag the program owns.
  QStringList args{QStringLiteral("-r"), QStringLiteral("-k")};
  args += files;
  return args;
}

// Sorts one program run into four results. errorText is written only when the program was found
// but did not start; a crash or a non-zero exit code counts as Failed.
Normalizer::BatchResult Normalizer::runBatch(const QStringList& files, QString* errorText) {
  const ProcessResult r = runAndWaitPumping(normalizerProgram(), arguments(files), pump_);
  if (r.notFound) return BatchResult::Missing;
  if (!r.started) {
    if (errorText) *errorText = r.errorText;
    return BatchResult::NotStarted;
  }
  return (!r.crashed && r.exitCode == 0) ? BatchResult::Ok : BatchResult::Failed;
}

// With 25 items and a batch size of 10 the batches cover 0-9, 10-19 and 20-24, and progress goes
// 0, 10, 20, 25.
NormalizeOutcome Normalizer::run(const QVector<NormalizeItem>& items, int batchSize) {
  NormalizeOutcome out;
  // A size of 0 would never advance the loop.
  if (batchSize < 1) batchSize = 1;
  const int total = static_cast<int>(items.size());
  int done = 0;
  if (progress_) progress_(0, total);
  // A program that is missing or cannot start would fail the same way for the remaining files, so
  // the whole run ends; Ok and Failed let it go on.
  auto stopped = [&](BatchResult r) {
    if (r == BatchResult::Missing) {
      out.programMissing = true;
      return true;
    }
    if (r == BatchResult::NotStarted) {
      out.startFailed = true;
      return true;
    }
    return false;
  };
  for (int start = 0; start < total; start += batchSize) {
    // Asked only between batches, so a batch at work, with its one-by-one repeat, is finished
    // first.
    if (cancelled_ && cancelled_()) {
      out.cancelled = true;
      break;
    }
    const int end = std::min(total, start + batchSize);
    QStringList files;
    for (int i = start; i < end; ++i) files << items[i].path;
    const BatchResult r = runBatch(files, &out.errorText);
    if (stopped(r)) break;
    if (r == BatchResult::Ok) {
      for (int i = start; i < end; ++i) out.succeeded << items[i].id;
    } else if (end - start == 1) {
      // The batch was this one file, so running it alone again would tell nothing new.
      out.failed << items[start].id;
    } else {
      // Which file failed is told only by running each alone.
      bool halt = false;
      // Only the result of the single run counts here. IDs sorted before a halt stay in their
      // lists.
      for (int i = start; i < end && !halt; ++i) {
        const BatchResult one = runBatch({items[i].path}, &out.errorText);
        if (stopped(one)) {
          halt = true;
          break;
        }
        (one == BatchResult::Ok ? out.succeeded : out.failed) << items[i].id;
      }
      if (halt) break;
    }
    done = end;
    if (progress_) progress_(done, total);
  }
  return out;
}

void markNormalized(const QVector<int64_t>& ids) {
  // Returns before a transaction is opened or the view reloaded for nothing.
  if (ids.isEmpty()) return;
  Database& db = cnDatabase();
  Transaction tx(db);
  Statement s = db.prepare(QStringLiteral("UPDATE Titles SET Normalized = 1 WHERE ID = ?"));
  for (int64_t id : ids) {
    s.reset();
    s.bind(1, QVariant::fromValue<qlonglong>(id));
    s.run();
  }
  s.reset();
  tx.commit();
  // Comes after the commit so that the view reads the stored flags; there may be no view.
  if (pv().rsTitles) pv().rsTitles->refreshAll();
}

}  // namespace tvd

void subNormalizeMultiTitles() {
  constexpr const char* kProc = "subNormalizeMultiTitles";
  auto trap = [&](auto&& body) { return step(kModule, kProc, body); };
  if (!g_normalizing && !fncIsSystemPlaying()) {
    Running running;
    // The steps sit in a lambda called on the spot, so that a return leaves only them and the
    // focus is still restored below.
    [&] {
      // 2.
      if (MsgBox("Normalize selected audio file(s)?", vbYesNo | vbQuestion, kCaption) != vbYes) return;
      // 3.
      if (!normalizerAvailable()) {
        MsgBox(cannotFindText(), vbCritical, kCaption);
        return;
      }
      TitlesWindow* w = titlesWindow();
      // Holding a shared pointer keeps this view alive while events run, even if the public one is
      // replaced.
      const std::shared_ptr<TitleRowsView> view = pv().rsTitles;
      // 4. The selected rows' titles, by ID; the file name is read from the
      // catalogue, never from the grid's text.
      QVector<int> rows;
      trap([&] {
        if (w) rows = w->selectedPositions();
      });
      QVector<NormalizeItem> items;
      trap([&] {
        if (!view) return;
        for (int row : rows) {
          const int64_t id = view->idAt(row);
          if (id <= 0) continue;
          const QString path = view->fieldOf(id, QStringLiteral("FileName")).toString();
          // Titles without a usable file are left out silently: with 5 rows selected and 2 files
          // gone, the totals shown speak of 3.
          if (isRegularFile(path)) items.append({id, path});
        }
      });
      // 6.
      if (items.isEmpty()) {
        MsgBox("No titles were found to normalize!", vbCritical, kCaption);
      } else {
        NormalizeOutcome outcome;
        trap([&] { outcome = normalizeWithProgress(items); });
        // If the step above fails, outcome keeps its empty succeeded list and nothing is offered
        // for marking.
        if (reportOutcome(outcome, static_cast<int>(items.size()))) trap([&] { askAndMark(outcome); });
      }
      // 7.-8.
      trap([&] {
        // Goes back to the first gathered row, also when none of the rows had a usable file.
        if (rows.isEmpty() || !w) return;
        w->moveToPosition(rows.first(), true, true);
      });
    }();
  }
  // 9.
  if (TitlesWindow* w = titlesWindow()) w->restoreFocus();
}

void subNormalizeAllTitles() {
  constexpr const char* kProc = "subNormalizeAllTitles";
  auto trap = [&](auto&& body) { return step(kModule, kProc, body); };
  if (!g_normalizing && !fncIsSystemPlaying()) {
    Running running;
    [&] {
      // 2.
      if (MsgBox("This utility will normalize the audio on all titles that have not yet been processed.  Continue?",
                 vbYesNo | vbQuestion, kCaption) != vbYes)
        return;
      // 3.
      if (!normalizerAvailable()) {
        MsgBox(cannotFindText(), vbCritical, kCaption);
        return;
      }
      // 4.
      int64_t count = 0;
      QVector<NormalizeItem> items;
      // A failed query must leave here, since a count still at 0 would be reported as all titles
      // being normalized.
      if (!trap([&] {
            Statement s = cnDatabase().prepare(
                QStringLiteral("SELECT ID, FileName FROM Titles WHERE Normalized = 0 ORDER BY FileName"));
            while (s.next()) {
              // Counted before the file check, to tell two cases apart: 8 unmarked titles whose
              // files are all gone give a count of 8 and no items, so the message is that none
              // were found, not that all are done.
              ++count;
              const QString path = s.text(1);
              if (isRegularFile(path)) items.append({s.integer(0), path});
            }
          }))
        return;
      // 5.
      if (count == 0) {
        MsgBox("All titles have already been normalized!", vbInformation, kCaption);
        return;
      }
      // 6.-8. Only titles whose files were normalised are marked.
      if (items.isEmpty()) {
        MsgBox("No titles were found to normalize!", vbCritical, kCaption);
      } else {
        NormalizeOutcome outcome;
        trap([&] { outcome = normalizeWithProgress(items); });
        if (reportOutcome(outcome, static_cast<int>(items.size()))) trap([&] { askAndMark(outcome); });
      }
      // 9.
      subShowAllTitles();
    }();
  }
  // 10.
  if (TitlesWindow* w = titlesWindow()) w->restoreFocus();
}

namespace {
// Sets every title's Normalized flag once the user agrees.
void markAllTitles(bool normalized, const char* question, const char* done) {
  if (MsgBox(question, vbYesNo | vbQuestion, kCaption) != vbYes) return;
  // Without a WHERE clause this covers titles outside the current view too.
  cnDatabase().exec(normalized ? QStringLiteral("UPDATE Titles SET Normalized = 1")
                                : QStringLiteral("UPDATE Titles SET Normalized = 0"));
  if (pv().rsTitles) pv().rsTitles->refreshAll();
  MsgBox(done, vbInformation, kCaption);
}
}  // namespace

// Afterwards subNormalizeAllTitles finds nothing to do, as it selects rows whose flag is 0.
void subMarkAllNormalized() {
  markAllTitles(true, "This will mark all titles in the database as having the volume NORMALIZED.  Continue?",
                "All titles have been marked as Normalized!");
}

// Makes every title a candidate for subNormalizeAllTitles again.
void subMarkAllNotNormalized() {
  markAllTitles(false, "This will mark all titles in the database as NOT having the volume NORMALIZED.  Continue?",
                "All titles have been marked as NOT Normalized!");
}

void subResetAllCuePoints() {
  if (MsgBox("This will reset all AutoPlay CuePoints to ZERO.  Continue?", vbYesNo | vbQuestion, kCaption) != vbYes)
    return;
  // Clears only the start and end cues; CuePoint1 to CuePoint3 keep their values.
  cnDatabase().exec(QStringLiteral("UPDATE Titles SET CueStart = 0, CueEnd = 0"));
  subShowAllTitles();
  // Said as the other resets say theirs: the titles' marks are found again by
  // the next Set AutoPlay CuePoints.
  MsgBox("All AutoPlay CuePoints have been reset to ZERO!", vbInformation, kCaption);
}
