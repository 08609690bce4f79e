// Title views on a generated catalogue of titles in 300 genres: each view
// bound to the titles grid and its first screen painted, the searches, the
// header sorts, scrolling to the end, and the memory the views add. Prints a
// table of medians. Goals: 100 ms a view at 100,000 titles (20 ms for a
// narrow search), 300 ms at 1,000,000 (50 ms for a narrow search).
//
//   bench_views [titles]     titles: 100k (default) or 1M
#include <QApplication>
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
  std::printf("\n%s\n", ok ? "all goals met" : "SOME GOALS MISSED");

  frmMain::unload();
  cnDatabase().close();
  return ok ? 0 : 1;
}
