/*
 * Writes the titles of the grid's current list to a text file, after a header and a blank line.
 * The list of IDs is taken once at the start, and each title's fields are then read afresh from
 * the catalogue. Events run during the loop so that the cancel key works, which lets other code
 * run in between; a flag turns away a second call while one is writing. A write error ends the
 * loop and discards the new file.
 */
#include "catalogue/mdlExport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSaveFile>
#include <cmath>
#include <memory>

#include "catalogue/titlerowsview.h"
#include "catalogue/titleswindow.h"
#include "platform/apperror.h"
#include "platform/db.h"
#include "platform/paths.h"
#include "platform/prompts.h"
#include "startup/mdlDatabase.h"
#include "startup/mdlPublic.h"

using namespace tvd;

namespace {

constexpr const char* kModule = "mdlProcedures";
constexpr const char* kProc = "subOutputToFile";

bool g_exportRunning = false;
constexpr qint64 kEventsEveryMs = 40;

void letEventsRun() { QCoreApplication::processEvents(); }

std::optional<QString> textOf(const Statement& s, int col) {
  if (s.isNull(col)) return std::nullopt;
  return s.text(col);
}

}  // namespace

namespace tvd {

QString titlesExportPath() { return Paths::join(Paths::documentsDir(), QStringLiteral("TarvoVeskTitles.txt")); }

QString formatExportBpm(std::optional<double> bpm) {
  if (!bpm || !std::isfinite(*bpm)) return QString();
  const double v = *bpm;
  // Counting in whole hundredths splits the digits exactly: 95.5 gives 9550, so 95 and 50, written
  // 095.5; 128.25 gives 12825 and keeps both decimals; 120.05 leaves 5, which is padded to 05.
  const long long cents = std::llround(std::fabs(v) * 100.0);
  const long long whole = cents / 100;
  const int frac = static_cast<int>(cents % 100);
  QString s = QString::number(whole).rightJustified(3, QLatin1Char('0'));
  // The decimal point is always ".", whatever the user's locale: the file is
  // read back by programs on other machines.
  s += QLatin1Char('.');
  if (frac % 10 == 0)
    s += QString::number(frac / 10);
  else
    s += QString::number(frac).rightJustified(2, QLatin1Char('0'));
  // The sign is added after the padding, and left off when the value rounds to zero: -0.001 gives
  // 000.0.
  return (v < 0 && cents != 0) ? QLatin1Char('-') + s : s;
}

QString exportField(const QString& text) {
  QString s = text;
  for (QChar& c : s)
    if (c == u'\t' || c == u'\r' || c == u'\n') c = u' ';
  return s;
}

QString titlesExportLine(const QString& artist, const QString& song, const QString& version,
                         std::optional<double> bpm) {
  return exportField(artist) + u'\t' + exportField(song) + u'\t' + exportField(version) + u'\t' +
         formatExportBpm(bpm);
}

}  // namespace tvd

void subOutputToFile() {
  PublicVariables& p = pv();
  // 1.-2.
  if (p.blnAutoPlayOn) {
    MsgBox(QStringLiteral("The titles are not exported while AutoPlay runs: stop AutoPlay first."), vbInformation,
           kCaption);
    return;
  }
  // This copy of the pointer keeps the view alive even if another list is opened while events run.
  const std::shared_ptr<TitleRowsView> view = p.rsTitles;
  if (!view || view->recordCount() <= 0) {
    MsgBox(QStringLiteral("There are no titles in the list to export!"), vbInformation, kCaption);
    return;
  }
  if (g_exportRunning) return;

  // 3.
  if (MsgBox("This utility will create a delimited text file\rthat can be read by Excel or other spreadsheets.\r\r"
             "Do you want to continue?",
             vbYesNo | vbQuestion | vbDefaultButton2, kAppTitle) != vbYes)
    return;

  // The destructor clears the flag on each way out, so an early return can't block later exports.
  struct Running {
    Running() { g_exportRunning = true; }
    ~Running() { g_exportRunning = false; }
  } running;

  const QString path = titlesExportPath();
  auto inUse = [&] {
    MsgBox("The file " + path + " is currently in use by another program!\r\r"
           "Close this file before attempting to export titles.",
           vbCritical, kCaption);
  };
  // 4. The new export is written beside the old one and replaces it only
  // when it is complete, so a failed export leaves the last one as it was.
  Paths::ensureDir(Paths::documentsDir());
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) {
    inUse();
    return;
  }

  bool writeFailed = false;
  QString writeError;
  auto writeLine = [&](const QString& line) {
    const QByteArray bytes = (line + QStringLiteral("\r\n")).toUtf8();
    // Flushing after each line brings a full disk to light at the title being written, not at the
    // end. The error text is kept at once, since later calls on the file could replace it.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
      writeFailed = true;
      writeError = file.errorString();
    }
    return !writeFailed;
  };

  // 5.
  MsgBox("To cancel this routine, press <ESCAPE>.", vbInformation, kCaption);

  // 6.
  auto setGridRow = [&](int row) {
    step(kModule, kProc, [&] {
      TitlesWindow* w = titlesWindow();
      // Rows count from 1 here and from 0 in the window. The grid moves only while the exported
      // view is still the current list.
      if (w && pv().rsTitles == view && row >= 1) w->moveToPosition(row - 1);
    });
  };
  step(kModule, kProc, [&] {
    view->moveFirst();
    // A cancel left over from before must not end this export at its first title.
    p.blnCancel = false;
    if (TitlesWindow* w = titlesWindow()) w->focusTitles();
  });

  // 7.
  if (writeLine(QStringLiteral("Artist\tTitle\tVersion\tBpm")) && writeLine(QString())) {
    // 8.
    Statement row;
    step(kModule, kProc,
         [&] { row = cnDatabase().prepare(QStringLiteral("SELECT Artist, Song, Version, Bpm FROM Titles WHERE ID = ?")); });
    const QVector<int64_t> ids = view->ids();
    // Pending events run, and the grid follows, several times a second: as
    // often as the cancel key and the timers need, not at every title, which
    // would make a large catalogue's export take minutes.
    QElapsedTimer sinceEvents;
    sinceEvents.start();
    auto due = [&](int i) { return i == 0 || sinceEvents.elapsed() >= kEventsEveryMs; };
    for (int i = 0; i < ids.size(); ++i) {
      if (due(i)) letEventsRun();
      // Read after the events have run, because the key press that sets the flag is handled there.
      if (pv().blnCancel) break;
      // The lambda can't break out of the loop itself, so it passes a failed write out through ok.
      bool ok = true;
      step(kModule, kProc, [&] {
        if (!row.valid()) return;
        row.reset();
        row.bind(1, QVariant::fromValue<qlonglong>(ids[i]));
        // A title deleted meanwhile is passed over.
        if (row.next()) {
          const std::optional<double> bpm = row.isNull(3) ? std::nullopt : std::optional<double>(row.real(3));
          ok = writeLine(titlesExportLine(textOf(row, 0).value_or(QString()), textOf(row, 1).value_or(QString()),
                                          textOf(row, 2).value_or(QString()), bpm));
        }
        row.reset();
      });
      if (!ok) break;
      if (i + 1 >= ids.size()) break;
      if (due(i + 1)) {
        // i counts from 0 and grid rows from 1, so i + 2 is the next title: after i = 0 the grid
        // goes to row 2.
        setGridRow(i + 2);
        letEventsRun();
        // Restarted after the events, so that their own run time doesn't count towards the next 40
        // ms.
        sinceEvents.restart();
      }
    }
  }

  // 9.
  step(kModule, kProc, [&] { view->moveFirst(); });
  letEventsRun();
  setGridRow(1);

  if (writeFailed) {
    // Nothing was sent: the earlier export, if any, stays as it was.
    file.cancelWriting();
    MsgBox("The titles could not be written to " + path + "!\r\r" + writeError + "\r\rThe export was stopped.",
           vbCritical, kCaption);
    return;
  }
  // commit puts the finished file in the place of the old one. This can still fail, so success is
  // reported only afterwards.
  if (!file.commit()) {
    MsgBox("The titles could not be written to " + path + "!\r\r" + file.errorString() +
               "\r\rThe export was stopped.",
           vbCritical, kCaption);
    return;
  }
  // 10.
  MsgBox("The selected titles were sent to:   " + path, vbInformation, kCaption);
}
