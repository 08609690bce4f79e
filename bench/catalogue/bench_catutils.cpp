// Catalogue utilities on a generated catalogue of 100,000 titles: the titles
// export of the whole list, the titles-since-date view and the volume
// rewrite of every title. Prints one line per measurement.
#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>

#include "bench/support/benchcatalogue.h"
#include "catalogue/frmDriveUpdate.h"
#include "catalogue/frmSelectSongsByDate.h"
#include "catalogue/mdlExport.h"
#include "catalogue/mdlTitleViews.h"
#include "catalogue/titlerowsview.h"
#include "mainwindow/frmMain.h"
#include "platform/apperror.h"
#include "platform/paths.h"
#include "platform/prompts.h"
#include "startup/mdlDatabase.h"
#include "startup/mdlPublic.h"

#include <QDateEdit>

using namespace tvd;

// Runs each utility once, one after another, against a single database under a temporary home. The
// catalogue is generated, opened and shown in the main window before the clock starts, so none of
// that is in the figures. All steps share the connection from cnDatabase(), and the volume
// rewrite, which changes the data, comes last.
int main(int argc, char** argv) {
  constexpr int kTitles = 100000;
  QTemporaryDir home;
  qputenv("HOME", home.path().toUtf8());
  // Left set, these would take precedence over HOME and could lead the paths out of the temporary
  // folder.
  for (const char* v : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_MUSIC_DIR", "XDG_DOCUMENTS_DIR"})
    qunsetenv(v);
  // Qt picks its platform plugin while QApplication is constructed, so this has to come first; no
  // display is needed.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const tvdbench::LoadReport load;
  // Every question is answered Yes, every notice OK.
  setPromptHandler([](const PromptRequest& r) {
    // The low three bits of the style hold the button set; masking drops icon flags, so 36 (32 +
    // 4) still counts as Yes/No.
    return PromptAnswer{(r.style & 7) == vbYesNo ? int(vbYes) : int(vbOK), QString()};
  });
  int failures = 0;
  setErrorTrap([&](const QString&, const QString& proc, int32_t n, const QString& d) {
    ++failures;
    std::fprintf(stderr, "error %d in %s: %s\n", n, qPrintable(proc), qPrintable(d));
  });
  Paths::ensureDir(Paths::dataDir());
  std::printf("generating a catalogue of %d titles ...\n", kTitles);
  tvdbench::makeCatalogue(Paths::defaultDatabase(), kTitles);
  cnDatabase().open(Paths::defaultDatabase());
  frmMain& m = frmMain::get();
  m.resize(1024, 768);
  m.show();
  subShowAllTitles();

  QElapsedTimer t;
  t.start();
  subOutputToFile();
  // Taken before the printing, so that looking up the file size isn't timed.
  const qint64 exportMs = t.elapsed();
  std::printf("%-44s %8lld ms  (%lld bytes)\n", "titles export, 100,000 titles", static_cast<long long>(exportMs),
              static_cast<long long>(QFileInfo(titlesExportPath()).size()));

  t.restart();
  frmSelectSongsByDate& w = frmSelectSongsByDate::get();
  w.dtpDate->setDate(QDate(2000, 1, 1));
  w.cmdOK_Click();
  std::printf("%-44s %8lld ms  (%d titles)\n", "titles-since-date view, all titles", static_cast<long long>(t.elapsed()),
              pv().rsTitles->recordCount());

  t.restart();
  // Absolute paths begin with "/", hence the prefix.
  const int moved = rewriteVolumePrefix(cnDatabase(), "/", "/media/bench");
  std::printf("%-44s %8lld ms  (%d titles)\n", "volume rewrite, every title", static_cast<long long>(t.elapsed()), moved);

  frmMain::unload();
  cnDatabase().close();
  return failures == 0 ? 0 : 1;
}
