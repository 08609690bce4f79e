#include "decks/mdlCuePointUtility.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLabel>
#include <QProgressBar>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "catalogue/mdlTagWriter.h"
#include "catalogue/titlerowsview.h"
#include "decks/deckview.h"
#include "decks/frmDialog.h"
#include "decks/mdlDecks.h"
#include "platform/apperror.h"
#include "platform/clock.h"
#include "platform/db.h"
#include "platform/prompts.h"
#include "startup/mdlDatabase.h"
#include "startup/mdlPublic.h"

using namespace tvd;

namespace {

constexpr const char* kModule = "mdlProcedures";

// A title of the run's own list: found by ID, whatever the grid shows.
struct Job {
  int64_t id = 0;
  QString fileName;
  int32_t knownCueStart = 0;
};

std::function<void(int, const std::atomic<bool>&)> g_workerHook;

QString fiveDigits(int n) { return QStringLiteral("%1").arg(n, 5, 10, QChar('0')); }

// One run: a worker thread decodes title after title and hands each result
// to the GUI thread, which writes the catalogue row and the tag by ID.
class CuePointRun : public QObject {
 public:
  CuePointRun(int32_t scanTimeMs, int32_t defaultMixOutBefore)
      : scanTimeMs_(scanTimeMs), defaultMixOutBefore_(defaultMixOutBefore), startedMs_(appClock().monotonicMs()) {
    worker_ = std::thread([this] { work(); });
  }
  ~CuePointRun() override { cancelAndJoin(); }

  // Adds the titles not yet in the list (or, `again`, also those already
  // done: a title chosen for a fresh scan); returns how many were added.
  int add(const std::vector<Job>& jobs, bool again = false) {
    int added = 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (const Job& j : jobs) {
        if (!known_.insert(j.id).second && !again) continue;
        queue_.push_back(j);
        ++added;
      }
    }
    stats.titles += added;
    wake_.notify_one();
    return added;
  }

  // Stops the worker; what it was decoding is dropped.
  void cancelAndJoin() {
    cancel_.store(true);
    wake_.notify_one();
    if (worker_.joinable()) worker_.join();
  }

  // GUI thread: one title's result into the catalogue and the file's tag.
  void apply(const Job& job, const CuePointScan& r);

  CuePointRunStats stats;
  int missing = 0;
  // A full disk was said during this run: it writes nothing more.
  bool diskFullSaid = false;
  int64_t startedMs() const { return startedMs_; }

 private:
  void work() {
    for (;;) {
      Job job;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        // At most two results wait for the GUI thread: the events it runs in
        // one go stay short however far the worker could run ahead.
        wake_.wait(lock, [&] { return cancel_.load() || (!queue_.empty() && waiting_ < 2); });
        if (cancel_.load()) return;
        job = queue_.front();
        queue_.pop_front();
      }
      if (g_workerHook) g_workerHook(taken_++, cancel_);
      CuePointScanRequest req;
      req.fileName = job.fileName;
      req.scanTimeMs = scanTimeMs_;
      req.knownCueStart = job.knownCueStart;
      req.defaultMixOutBefore = defaultMixOutBefore_;
      const CuePointScan r = scanCuePoints(req, &cancel_);
      if (cancel_.load()) return;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        ++waiting_;
      }
      // Runs on the GUI thread, unless the run is gone by then.
      QMetaObject::invokeMethod(this, [this, job, r] { apply(job, r); }, Qt::QueuedConnection);
    }
  }

  const int32_t scanTimeMs_;
  const int32_t defaultMixOutBefore_;
  const int64_t startedMs_;
  std::atomic<bool> cancel_{false};
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> queue_;
  std::set<int64_t> known_;
  std::thread worker_;
  int taken_ = 0;
  int waiting_ = 0;  // results handed over and not yet applied

 public:
  void applied() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      --waiting_;
    }
    wake_.notify_one();
  }
};

std::unique_ptr<CuePointRun> g_run;
CuePointRunStats g_lastStats;

// The titles a run takes up: those lacking a mark and not marked corrupt, or
// the rows of one file; a start mark of a half-set pair is kept.
std::vector<Job> titlesToScan(const QString& FileName) {
  std::vector<Job> jobs;
  QString sql = QStringLiteral("SELECT ID, FileName, COALESCE(CueStart, 0), COALESCE(CueEnd, 0) FROM Titles WHERE ");
  if (FileName.isEmpty())
    sql += QStringLiteral(
        "(COALESCE(CueStart, 0) = 0 OR COALESCE(CueEnd, 0) = 0) AND COALESCE(CorruptFlag, 0) = 0 ORDER BY Artist, Song");
  else
    sql += QStringLiteral("FileName = ? ORDER BY Artist, Song");
  Statement s = cnDatabase().prepare(sql);
  if (!FileName.isEmpty()) s.bind(1, FileName);
  while (s.next()) {
    Job j;
    j.id = s.integer(0);
    j.fileName = s.text(1);
    j.knownCueStart = s.integer(3) == 0 ? static_cast<int32_t>(s.integer(2)) : 0;
    jobs.push_back(j);
  }
  return jobs;
}

// The grid's views show what the run wrote, wherever they stand.
void refreshViews(int64_t id) {
  PublicVariables& pub = pv();
  if (pub.rsTitlesWork) pub.rsTitlesWork->refreshTitle(id);
  if (pub.rsTitles && pub.rsTitles != pub.rsTitlesWork) pub.rsTitles->refreshTitle(id);
}

void showProgress(const CuePointRun& run) {
  frmDialog* dlg = frmDialog::loaded();
  if (!dlg) return;
  const int count = run.stats.titles;
  const int done = run.stats.done;
  dlg->prgCuePoint->setRange(0, std::max(count, 1));
  dlg->prgCuePoint->setValue(done);
  dlg->lblProgress->setText(fiveDigits(std::min(done + 1, count)) + " of " + fiveDigits(count));
  // The titles still to do at the pace of those done so far.
  if (done > 0) {
    const double perTitle = double(appClock().monotonicMs() - run.startedMs()) / done;
    const double left = perTitle * (count - done) + 1000;
    dlg->lngRemainTime = static_cast<int32_t>(std::min<double>(left, std::numeric_limits<int32_t>::max()));
  }
}

void CuePointRun::apply(const Job& job, const CuePointScan& r) {
  constexpr const char* kProc = "tmrCuePoint_Timer";
  if (g_run.get() != this) return;
  applied();
  // A full disk is said once for the run (or once for the road it runs in),
  // and the run stops at it, keeping the marks it stored before.
  std::optional<DiskFullStop> own;
  if (!DiskFullStop::current()) {
    own.emplace(QStringLiteral("The AutoPlay cue point run stopped here; the marks set before are kept."));
    if (diskFullSaid) own->stop();
  }
  DiskFullStop& fullDisk = *DiskFullStop::current();
  if (fullDisk.stopped()) {
    diskFullSaid = true;
    subStopCuePointUtility();
    return;
  }
  auto run = [](auto&& body) { return step("frmMain", kProc, body); };
  const QVariant id = QVariant::fromValue<qlonglong>(job.id);
  using Outcome = CuePointScan::Outcome;
  switch (r.outcome) {
    case Outcome::Marked: {
      ++stats.marked;
      run([&] {
        if (r.volumeExceedsLimit()) {
          ++stats.corrupt;
          cnDatabase().exec(
              "UPDATE Titles SET CueStart = ?, CueEnd = ?, PlayLength = ?, CueVolume = ?, CorruptFlag = 1, "
              "CorruptNote = 'Volume Exceeds System Limits', Artist = '*' || COALESCE(Artist, '') WHERE ID = ?",
              {r.CueStart, r.CueEnd, r.PlayLength, r.CueVolume, id});
        } else {
          cnDatabase().exec("UPDATE Titles SET CueStart = ?, CueEnd = ?, PlayLength = ?, CueVolume = ? WHERE ID = ?",
                            {r.CueStart, r.CueEnd, r.PlayLength, r.CueVolume, id});
        }
      });
      // The tag takes the marks from the row just written. The tag writer
      // puts the titles view on the title it writes: the view is put back
      // where the user left it, so the grid and its Load buttons keep
      // their title.
      {
        const std::shared_ptr<TitleRowsView> view = pv().rsTitlesWork;
        const int at = view ? view->absolutePosition() : -1;
        updateID3TagOf(job.id);
        if (view && view == pv().rsTitlesWork && view->absolutePosition() != at)
          run([&] { view->setAbsolutePosition(at); });
      }
      break;
    }
    case Outcome::Corrupt:
      ++stats.corrupt;
      run([&] {
        cnDatabase().exec(
            "UPDATE Titles SET CorruptFlag = 1, CorruptNote = 'Audio File Corrupt!', Artist = '*' || COALESCE(Artist, '') "
            "WHERE ID = ?",
            {id});
      });
      break;
    case Outcome::Missing:
    case Outcome::Unreadable:
      ++stats.skipped;
      ++missing;
      break;
    case Outcome::Silent:
    case Outcome::Cancelled:
      break;
  }
  if (g_run.get() != this) return;  // stopped while the tag was written
  if (fullDisk.stopped()) {
    diskFullSaid = true;
    subStopCuePointUtility();
    return;
  }
  refreshViews(job.id);
  ++stats.done;
  stats.seconds = (appClock().monotonicMs() - startedMs_) / 1000.0;
  showProgress(*this);
  if (stats.done >= stats.titles) subStopCuePointUtility();
}

}  // namespace

namespace tvd {

bool cuePointRunActive() { return g_run != nullptr; }

void waitForCuePointRun() {
  while (g_run) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

CuePointRunStats lastCuePointRunStats() { return g_run ? g_run->stats : g_lastStats; }

void setCuePointWorkerHook(std::function<void(int, const std::atomic<bool>&)> hook) { g_workerHook = std::move(hook); }

}  // namespace tvd

void subEnableDeckControls(bool Enabled) {
  step(kModule, "subEnableDeckControls", [&] { deckViewOrNone().enableDeckControls(Enabled); });
}

void subStartCuePointUtility(const QString& FileName, bool Silent) {
  constexpr const char* kProc = "subStartCuePointUtility";
  auto run = [](auto&& body) { return step(kModule, kProc, body); };
  PublicVariables& pub = pv();

  // The chosen title is scanned from the start, whatever marks it had.
  if (!FileName.isEmpty()) {
    run([&] { cnDatabase().exec("UPDATE Titles SET CueStart = 0, CueEnd = 0 WHERE FileName = ?", {FileName}); });
    run([&] {
      Statement s = cnDatabase().prepare("SELECT ID FROM Titles WHERE FileName = ?");
      s.bind(1, FileName);
      while (s.next()) refreshViews(s.integer(0));
    });
  }
  std::vector<Job> jobs;
  run([&] { jobs = titlesToScan(FileName); });

  // A run going on takes the titles up at the end of its list.
  if (g_run) {
    g_run->add(jobs, !FileName.isEmpty());
    showProgress(*g_run);
    return;
  }
  if (jobs.empty()) {
    if (!Silent) MsgBox("All AutoPlay CuePoints are already set!", vbInformation, kCaption);
    return;
  }

  pub.blnCuePointUtilityOn = true;
  pub.blnCuePointUtilityStop = false;
  // No loud moment at the end: the mark a deck would take for the title.
  const int32_t defaultMixOutBefore = pub.Player[0].FadeOutDuration + 2000;
  g_run = std::make_unique<CuePointRun>(pub.lngCuePointScanTime, defaultMixOutBefore);
  g_run->add(jobs);

  run([&] {
    // A run that already ended (events ran since it began) shows nothing.
    if (!g_run) return;
    frmDialog* dlg = frmDialog::load();
    // Loading the window lets events run: a short run may have ended and
    // unloaded it meanwhile.
    if (!g_run) {
      frmDialog::unload();
      return;
    }
    if (!dlg) return;
    dlg->lngRemainTime = static_cast<int32_t>(std::min<int64_t>(int64_t(jobs.size()) * 1000 + 1000,
                                                                std::numeric_limits<int32_t>::max()));
    showProgress(*g_run);
    dlg->show();
  });
}

void subStopCuePointUtility() {
  constexpr const char* kProc = "subStopCuePointUtility";
  auto run = [](auto&& body) { return step(kModule, kProc, body); };
  PublicVariables& pub = pv();
  pub.blnCuePointUtilityOn = false;
  pub.blnCuePointUtilityStop = true;
  std::unique_ptr<CuePointRun> ended = std::move(g_run);
  if (!ended) return;
  // The title under analysis was not written yet: it keeps nothing of the run.
  ended->cancelAndJoin();
  g_lastStats = ended->stats;
  const bool complete = ended->stats.done >= ended->stats.titles;
  const int missing = ended->missing;
  // Results still queued for it are dropped with it.
  ended.release()->deleteLater();

  frmDialog::unload();
  // A title with only one mark loses it, so the next scan starts it afresh.
  run([&] { cnDatabase().exec("UPDATE Titles SET CueStart = 0, CueEnd = 0 WHERE (CueStart = 0 OR CueEnd = 0)"); });
  run([&] {
    if (pub.rsTitlesWork) pub.rsTitlesWork->refreshAll();
    if (pub.rsTitles && pub.rsTitles != pub.rsTitlesWork) pub.rsTitles->refreshAll();
  });
  if (complete && missing > 0)
    MsgBox("At least one title loaded for setting CuePoints cannot be located on disk!\r\rPlease run Verify Titles "
           "to delete missing titles\rfrom the database and then re-run this utility.",
           vbCritical, kCaption);
}
