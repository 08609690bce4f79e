// Title views on a generated catalogue of titles in 300 genres: each view
// bound to the titles grid and its first screen painted, the searches, the
// header sorts, scrolling to the end, and the memory the views add. Prints a
// table of medians. Goals: 100 ms a view at 100,000 titles (20 ms for a
// narrow search), 300 ms at 1,000,000 (50 ms for a narrow search).
// A second table times what a user waits for: a click (or Enter) on the
// window's own controls until the grid has painted the new view, through the
// event loop as the program runs it.
//
//   bench_views [titles]     titles: 100k (default) or 1M
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "catalogue/genrerowsview.h"
#include "catalogue/mdlGenres.h"
#include "catalogue/mdlTitleViews.h"
#include "catalogue/titlerowsview.h"
#include "mainwindow/datagrid.h"
#include "mainwindow/frmMain.h"
#include "bench/support/benchcatalogue.h"
#include "platform/apperror.h"
#include "platform/paths.h"
#include "platform/prompts.h"
#include "platform/settings.h"
#include "startup/mdlDatabase.h"
#include "startup/mdlPublic.h"

using namespace tvd;

namespace {

constexpr int kGenres = 300;

double rssMb() {
  QFile f("/proc/self/status");
  if (!f.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
  return 0;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Row {
  const char* what;
  double ms;
  double goal;
  int titles;
};

// Counts the grid's paints that show a view other than the one shown when
// it was armed.
class PaintWatch : public QObject {
 public:
  void arm() {
    before_ = pv().rsTitles.get();
    painted_ = false;
  }
  bool painted() const { return painted_; }

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Paint && pv().rsTitles.get() != before_) painted_ = true;
    return QObject::eventFilter(o, e);
  }

 private:
  const void* before_ = nullptr;
  bool painted_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir home;
  qputenv("HOME", home.path().toUtf8());
  for (const char* v : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_MUSIC_DIR"}) qunsetenv(v);
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const tvdbench::LoadReport load;
  const int kTitles = tvdbench::catalogueSizeArg(argc, argv);
  const bool large = kTitles >= 1000000;
  setPromptHandler([](const PromptRequest& r) { return PromptAnswer{defaultButton(r.style), QString()}; });
  int failures = 0;
  setErrorTrap([&](const QString&, const QString& proc, int32_t n, const QString& d) {
    ++failures;
    std::fprintf(stderr, "error %d in %s: %s\n", n, qPrintable(proc), qPrintable(d));
  });

  Paths::ensureDir(Paths::dataDir());
  // The views only read: the generated catalogue is used in place. One cached
  // by an older build gets, once, the indexes the start-up would add.
  cnDatabase().open(tvdbench::cachedCatalogue(kTitles, kGenres));
  if (upgradeWouldChange()) subUpgradeDatabase();
  if (qEnvironmentVariableIsSet("BENCH_PRAGMA")) cnDatabase().execScript(qgetenv("BENCH_PRAGMA"));

  const QString loadAtStart = tvdbench::loadAverage();
  frmMain& m = frmMain::get();
  m.resize(1024, 768);
  m.show();
  app.processEvents();
  DataGrid* grid = m.grdTitles;
  const double rssBefore = rssMb();

  // One measure: the procedure, then the grid's first screen painted.
  auto timed = [&](const std::function<void()>& run, int repeats = 5) {
    std::vector<double> times;
    for (int i = 0; i < repeats; ++i) {
      QElapsedTimer t;
      t.start();
      run();
      grid->viewport()->repaint();
      times.push_back(t.nsecsElapsed() / 1e6);
    }
    return median(times);
  };
  auto count = [] { return pv().rsTitles ? pv().rsTitles->recordCount() : 0; };
  std::vector<Row> rows;
  auto add = [&](const char* what, double ms, double goal) {
    if (large) goal = goal <= 20 ? 50 : 300;
    rows.push_back({what, ms, goal, count()});
  };

  add("start-up view: all titles and the genre list", timed([] { subShowAllTitlesAndGenres(); }), 100);
  add("all titles (subShowAllTitles)", timed([] { subShowAllTitles(); }), 100);
  saveSetting("System", "ShowDPTitlesOnly", "1");
  add("all titles, day-part filter on", timed([] { subShowAllTitlesAndGenres(); }), 100);
  saveSetting("System", "ShowDPTitlesOnly", "0");
  add("artist prefix search \"Artist 1234\"", timed([] { subSelectTitlesByArtist("Artist 1234"); }), 20);
  add("artist prefix search \"artist 1\" (large result)", timed([] { subSelectTitlesByArtist("artist 1"); }), 100);
  add("song prefix search \"Song 4242\"", timed([] { subSelectTitlesBySong("Song 4242"); }), 20);
  m.chkSubString->setChecked(true);
  add("artist substring search \"234\"", timed([] { subSelectTitlesByArtist("234"); }), 100);
  add("song substring search \"o'b\" (no match)", timed([] { subSelectTitlesBySong("o'b"); }), 100);
  m.chkSubString->setChecked(false);
  subShowAllTitles();
  add("tempo search \"128\" with the jump", timed([] { subSelectTitlesByBpm("128"); }), 100);
  add("genre view \"Genre 150\"", timed([] { subSelectTitlesByGenre("Genre 150"); }), 100);
  add("titles without a genre", timed([] { subSelectTitlesWithNoGenre(); }), 100);

  // Header sorts keep the current title; the flags alternate in a genre view.
  subSelectTitlesByGenre("Genre 150");
  grid->setRow(100);
  add("header sort in a genre view (Artist)", timed([&] { m.grdTitles_AfterSort(kColArtist); }), 100);
  subShowAllTitles();
  grid->setRow(50000);
  add("header sort, all titles by Song", timed([&] { m.grdTitles_AfterSort(kColSong); }), 100);
  add("header sort, all titles by Bpm", timed([&] { m.grdTitles_AfterSort(kColBpm); }), 100);
  add("header sort, all titles by Artist", timed([&] { m.grdTitles_AfterSort(kColArtist); }), 100);
  add("header sort, all titles by FileName", timed([&] { m.grdTitles_AfterSort(kColFileName); }), 100);

  subShowAllTitles();
  add("scroll to the end of all titles", timed([&] {
        grid->scrollToTop();
        grid->viewport()->repaint();
        grid->scrollToBottom();
      }), 100);
  add("step to the next genre (genre view)", timed([] { subStepGenre(false); }), 100);
  // Scroll through the whole list page by page once, for the memory figure.
  subShowAllTitles();
  for (int top = 1; top < grid->Rows(); top += 2000) {
    grid->setTopRow(top);
    grid->viewport()->repaint();
  }
  const double growth = rssMb() - rssBefore;

  // Through the window: a click on the control, the event loop running, until
  // the grid has painted the new view.
  PaintWatch watch;
  grid->viewport()->installEventFilter(&watch);
  std::vector<Row> clicks;
  auto clicked = [&](const char* what, const std::function<void()>& click, double goal, int repeats = 5) {
    std::vector<double> times;
    for (int i = 0; i < repeats; ++i) {
      app.processEvents();
      watch.arm();
      QElapsedTimer t;
      t.start();
      click();
      QElapsedTimer guard;
      guard.start();
      while (!watch.painted() && guard.elapsed() < 60000) app.processEvents(QEventLoop::AllEvents, 5);
      times.push_back(t.nsecsElapsed() / 1e6);
    }
    if (large) goal = 300;
    clicks.push_back({what, median(times), goal, count()});
  };
  QHeaderView* header = grid->horizontalHeader();
  auto clickHeader = [&](int col) {
    // The middle of the section as the header lays it out now.
    int x = header->sectionViewportPosition(col) + header->sectionSize(col) / 2;
    if (header->logicalIndexAt(x) != col)
      for (x = 0; x < header->viewport()->width() && header->logicalIndexAt(x) != col; ++x) {
      }
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(x, header->height() / 2));
  };
  auto genreRow = [&](const QString& name) {
    for (int row = 1; row < m.grdGenre->Rows(); ++row)
      if (m.grdGenre->TextMatrix(row, kGenreColName) == name) return row;
    return -1;
  };
  auto doubleClickGenre = [&](const QString& name) {
    const int row = genreRow(name);
    if (row < 1) return;
    m.grdGenre->scrollTo(m.grdGenre->model()->index(row - 1, kGenreColName));
    const QRect r = m.grdGenre->visualRect(m.grdGenre->model()->index(row - 1, kGenreColName));
    QTest::mouseClick(m.grdGenre->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
    QTest::mouseDClick(m.grdGenre->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
  };
  auto enterIn = [&](QLineEdit* box, const QString& text) {
    box->setFocus();
    box->setText(text);
    QTest::keyClick(box, Qt::Key_Return);
  };
  QPushButton* showAll = m.cmdGenre[2];
  clicked("button \"Show All Titles\"", [&] { QTest::mouseClick(showAll, Qt::LeftButton); }, 100);
  grid->setRow(50000);
  clicked("header click \"Song\" (all titles)", [&] { clickHeader(kColSong); }, 100);
  clicked("header click \"Bpm\" (all titles)", [&] { clickHeader(kColBpm); }, 100);
  clicked("header click \"Artist\" (all titles)", [&] { clickHeader(kColArtist); }, 100);
  clicked("double click on genre \"Genre 005\"", [&] { doubleClickGenre("Genre 005"); }, 100);
  grid->setRow(10);
  clicked("header click \"Artist\" in a genre view", [&] { clickHeader(kColArtist); }, 100);
  clicked("header click \"Bpm\" in a genre view", [&] { clickHeader(kColBpm); }, 100);
  clicked("Enter in the artist box \"artist 1\"", [&] { enterIn(m.txtArtistSrch, "artist 1"); }, 100);
  clicked("Enter in the tempo box \"128\"", [&] { enterIn(m.txtBpmSrch, "128"); }, 100);
  m.chkShowByDP->setChecked(true);
  clicked("double click on genre \"Genre 151\", day-part filter on", [&] { doubleClickGenre("Genre 151"); }, 100);
  clicked("Enter in the song box \"song 1\", day-part filter on", [&] { enterIn(m.txtSongSrch, "song 1"); }, 100);
  m.chkShowByDP->setChecked(false);

  std::printf("\n| measure (%d titles, %d genres; view bound, first screen painted) | titles | median of 5 | goal |\n",
              kTitles, kGenres);
  std::printf("|---|---|---|---|\n");
  bool ok = failures == 0;
  for (const Row& r : rows) {
    std::printf("| %s | %d | %.1f ms | < %.0f ms |\n", r.what, r.titles, r.ms, r.goal);
    ok = ok && r.ms < r.goal;
  }
  std::printf("| memory growth after every view and a full scroll | | %.1f MB | < 100 MB |\n", growth);
  ok = ok && growth < 100;
  std::printf("\n| through the window (%d titles): click or Enter until the grid painted the new view | titles | median of 5 | goal |\n",
              kTitles);
  std::printf("|---|---|---|---|\n");
  for (const Row& r : clicks) {
    std::printf("| %s | %d | %.1f ms | < %.0f ms |\n", r.what, r.titles, r.ms, r.goal);
    ok = ok && r.ms < r.goal;
  }
  std::printf("\nload average (1, 5, 15 min): %s at the start, %s at the end, on %d cores\n", qPrintable(loadAtStart),
              qPrintable(tvdbench::loadAverage()), QThread::idealThreadCount());
  std::printf("\n%s\n", ok ? "all goals met" : "SOME GOALS MISSED");

  frmMain::unload();
  cnDatabase().close();
  return ok ? 0 : 1;
}
