// The main window's fixed design: every control at its place in the
// 1024 x 768 window, the Spanish captions, the button colours and the drag of
// the borderless window by its product label.
#include "mainwindow/frmMainLayout.h"

#include <algorithm>

#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabWidget>
#include <QWindow>

#include "mainwindow/frmMain.h"
#include "platform/display.h"
#include "platform/settings.h"
#include "platform/textcodec.h"
#include "startup/mdlFunctions.h"

using namespace tvd;
using namespace frmMainLayout;

namespace {
int g_screenWidthTwipsForTest = 0;
ScreenColourReader g_colourReader;
}  // namespace

namespace tvd {

void setButtonColours(QPushButton* b, int64_t back, int64_t fore, int borderStyle, int64_t highlight, int64_t border) {
  if (!b) return;
  if (back >= 0) b->setProperty("BackColor", QVariant::fromValue<qlonglong>(back));
  if (fore >= 0) b->setProperty("ForeColor", QVariant::fromValue<qlonglong>(fore));
  b->setProperty("BorderStyle", borderStyle);
  if (highlight >= 0) b->setProperty("HighlightColor", QVariant::fromValue<qlonglong>(highlight));
  if (border >= 0) b->setProperty("BorderColor", QVariant::fromValue<qlonglong>(border));
  auto colour = [b](const char* name, const char* fallback) {
    const QVariant v = b->property(name);
    return v.isValid() ? colourCss(v.toLongLong()) : QString(fallback);
  };
  // Style 3 is a raised edge: highlight above and left, border colour below and right.
  const int width = borderStyle == 3 ? 2 : 1;
  b->setStyleSheet(QString("QPushButton { background: %1; color: %2; border-style: solid; border-width: %3px;"
                           " border-top-color: %4; border-left-color: %4; border-bottom-color: %5;"
                           " border-right-color: %5; padding: 1px 3px; }"
                           " QPushButton:pressed { border-top-color: %5; border-left-color: %5;"
                           " border-bottom-color: %4; border-right-color: %4; }"
                           " QPushButton:disabled { color: #808080; }")
                       .arg(colour("BackColor", "#404040"), colour("ForeColor", "#e0e0e0"))
                       .arg(width)
                       .arg(colour("HighlightColor", "#808080"), colour("BorderColor", "#000000")));
}

void setScreenColourReader(ScreenColourReader reader) { g_colourReader = std::move(reader); }

void placeTaskBarButton(frmMain& m) {
  const bool barShown = m.heightTwips() == 11520;
  if (barShown) m.cmdTaskBar->setGeometry(4, kBottomTop + 4, 30, 28);
  else m.cmdTaskBar->setGeometry(646, 3, 30, 26);
  m.cmdTaskBar->raise();
}

std::pair<int64_t, int64_t> optionsScreenColours() {
  if (g_colourReader) return g_colourReader();
  return {static_cast<int64_t>(lenientNumber(setting("ScreenColors", "Background", "0"))),
          static_cast<int64_t>(lenientNumber(setting("ScreenColors", "Border", "16711680")))};
}

}  // namespace tvd

void frmMain::placeControls() {
  setStyleSheet(
      "#frmMain { background: #202020; }"
      " #pnlCtlr { background: #1a1a1a; }"
      " #pnldb QLabel, #frmMain > QLabel, QFrame > QLabel { color: #e0e0e0; }"
      " #pgTitles { background: #2a2a2a; }"
      " #pgTitles QCheckBox { color: #e0e0e0; }"
      " #ledClock { color: #00ff00; background: black; font-family: monospace; font-size: 13pt; }"
      " #lblProductName { font-size: 13pt; font-weight: bold; }"
      " QFrame#pnlClock { background: black; }");
  setAttribute(Qt::WA_StyledBackground, true);
  if (QWidget* page = findChild<QWidget*>("pgTitles")) {
    page->setAttribute(Qt::WA_StyledBackground, true);
    page->installEventFilter(this);
  }

  // Backgrounds below everything.
  pnlCtlr->setGeometry(0, 0, 1024, kTopHeight);
  imgCtlr->setGeometry(0, 0, 1024, kTopHeight);
  imgBot->setGeometry(0, kBottomTop, 1024, kBottomHeight + 1);
  pnlCtlr->lower();
  imgBot->lower();

  // Top row.
  pnlClock->setGeometry(4, 3, 104, 26);
  ledClock->setGeometry(2, 2, 100, 22);
  lblProductName->setGeometry(116, 3, 170, 26);
  lblPrgVersion->setGeometry(290, 3, 150, 26);
  // The user label ends before the place the task-bar button takes in the top
  // row; a long name is cut with an ellipsis and shown whole as its tip.
  lblUserName->setGeometry(444, 3, 196, 26);
  int x = 1020;
  for (int i : {0, 1, 2, 4, 3}) {
    x -= 52;
    cmdOpts[i]->setGeometry(x, 3, 50, 26);
  }
  cmdOpts[5]->setGeometry(x - 78, 3, 76, 26);
  cmdOpts[6]->setGeometry(x - 78, 3, 76, 26);

  placeDeck(0);
  placeDeck(1);

  // Catalogue area.
  const int dbHeight = kBottomTop - kTopHeight;
  pnldb->setGeometry(0, kTopHeight, 1024, dbHeight);
  // The count label has the row above the titles to itself, so the day-part
  // filter's words fit; AutoPlay's selection note and the preview status sit
  // on the bottom bar beside its buttons.
  lblDBTitle->setGeometry(6, 2, kSideLeft - 12, 18);
  for (QLabel* l : {lblPullDateInfo, lblPreview}) {
    if (l->parentWidget() != this) l->setParent(this);
    l->setWordWrap(true);
    l->setStyleSheet("font-size: 7pt; color: #e0e0e0;");
  }
  lblPullDateInfo->setGeometry(804, kBottomTop + 1, 216, 24);
  lblPreview->setGeometry(804, kBottomTop + 24, 216, 12);
  tabDB->setGeometry(4, 22, kSideLeft - 8, dbHeight - 24);
  tabGenre->setGeometry(kSideLeft, 0, kSideWidth, kGenreTabHeight);
  // Genre and waitlist buttons in one column under the genre tab.
  const std::pair<int, int> genreButtons[] = {{0, kGenreTabHeight + 4},  {1, kGenreTabHeight + 26},
                                              {2, kGenreTabHeight + 48}, {7, kGenreTabHeight + 70},
                                              {3, kGenreButton3Top},     {4, kGenreButton4Top}};
  for (const auto& [i, top] : genreButtons) cmdGenre[i]->setGeometry(kSideLeft, top, kSideWidth, 21);
  lstMenu[0]->setGeometry(kSideLeft, kGenreButton4Top + 24, kSideWidth, kMenuListHeight);

  // Bottom bar.
  placeTaskBarButton(*this);
  cmdOpts[7]->setGeometry(40, kBottomTop + 4, 230, 28);
  cmdOpts[8]->setGeometry(276, kBottomTop + 4, 120, 28);
  cmdOpts[9]->setGeometry(402, kBottomTop + 4, 210, 28);
  cmdOpts[10]->setGeometry(618, kBottomTop + 4, 180, 28);
  placeNotice();
  placeTitlesPage();
}

void frmMain::placeNotice() {
  // The notice line has the window's width to itself, just above the bottom
  // bar, and grows upward by whole lines until its whole text shows; it
  // stands over the catalogue's foot (the help line, the command list's last
  // row) only while there is something to say, and nothing stands over it.
  constexpr int kLeft = 4, kWidth = 1016;
  const int h = lblNotice->text().isEmpty() ? 18 : std::max(18, lblNotice->heightForWidth(kWidth) + 4);
  lblNotice->setGeometry(kLeft, kBottomTop - h, kWidth, h);
  lblNotice->raise();
}

void frmMain::placeDeck(int deck) {
  const int x0 = 4 + kDeckWidth * deck;
  const int y0 = kDeckTop;
  QFrame* panel = pnlPlayer[deck];
  panel->setGeometry(x0, y0, 337, kPanelHeight);
  panel->setStyleSheet(QString("#%1 { background: #101010; }").arg(panel->objectName()));

  // Inside the panel.
  lblArtist[deck]->setGeometry(8, 4, 321, 18);
  lblTitle[deck]->setGeometry(8, 22, 321, 18);
  lblVersion[deck]->setGeometry(8, 40, 321, 16);
  lblPlayerStatus[deck]->setGeometry(8, 56, 321, 16);
  lblCurrentTime[deck]->setGeometry(8, 72, 90, 14);
  lblRemainTime[deck]->setGeometry(258, 72, 79, 14);
  for (QLabel* l : {lblCurrentTime[deck], lblRemainTime[deck], lblLastPlayed[deck], lblTimesPlayed[deck], lblBitRate[deck]})
    l->setStyleSheet("font-size: 7pt;");
  const int digitsY = 88;
  const std::pair<QWidget*, int> current[] = {{lblCurrentMinutes[deck], 8},  {lblCurrentColon[deck], 32},
                                              {lblCurrentSeconds[deck], 40}, {lblCurrentDecimal[deck], 64},
                                              {lblCurrentTenths[deck], 72}};
  const std::pair<QWidget*, int> remain[] = {{lblRemainMinutes[deck], 243}, {lblRemainColon[deck], 267},
                                             {lblRemainSeconds[deck], 275}, {lblRemainDecimal[deck], 299},
                                             {lblRemainTenths[deck], 307}};
  for (const auto* row : {current, remain})
    for (int k = 0; k < 5; ++k) row[k].first->setGeometry(row[k].second, digitsY, k % 2 ? 8 : 24, 26);
  // The LED times between the digit panels, current above remaining.
  ledCurrentTime[deck]->setGeometry(108, 70, 124, 22);
  ledRemainTime[deck]->setGeometry(108, 93, 124, 22);
  for (LedLabel* l : {ledCurrentTime[deck], ledRemainTime[deck]}) l->setAlignment(Qt::AlignCenter);
  lblLastPlayed[deck]->setGeometry(8, 116, 180, 14);
  lblTimesPlayed[deck]->setGeometry(194, 116, 108, 14);
  lblBitRate[deck]->setGeometry(304, 116, 30, 14);
  for (int slot = 1; slot <= 5; ++slot) cmdCuePoint(deck, slot)->setGeometry(8 + (slot - 1) * 28, 136, 26, 26);
  cmdSeekReverse[deck]->setGeometry(152, 134, 44, 16);
  cmdSeekForward[deck]->setGeometry(152, 150, 44, 16);
  cmdCue[deck]->setGeometry(201, 134, 64, 32);
  cmdPlay[deck]->setGeometry(273, 134, 64, 32);

  // Below the panel.
  sldPos[deck]->setGeometry(x0, y0 + kPanelHeight + 2, 337, 22);
  sldVolume[deck]->setGeometry(x0, y0 + kPanelHeight + 26, 317, 22);
  for (QPushButton* b : {cmdLoad[deck], cmdUnload[deck], cmdFileLoad[deck]})
    if (b->parentWidget() == panel) b->setParent(this);
  cmdLoad[deck]->setGeometry(x0, y0 + kPanelHeight + 52, 70, 26);
  cmdUnload[deck]->setGeometry(x0 + 74, y0 + kPanelHeight + 52, 70, 26);
  cmdFileLoad[deck]->setGeometry(x0 + 148, y0 + kPanelHeight + 52, 50, 26);

  // Meters right of the panel, then the tempo column.
  lvlLeft[deck]->setGeometry(x0 + 339, y0, 16, 218);
  lvlRight[deck]->setGeometry(x0 + 357, y0, 16, 218);
  const int tx = x0 + 379;
  lblBpm[deck]->setGeometry(tx, y0, 34, 24);
  ledBpm[deck]->setGeometry(tx + 36, y0, 92, 24);
  cmdMatch[deck]->setGeometry(tx, y0 + 28, 128, 24);
  sldBpm[deck]->setGeometry(tx, y0 + 56, 36, 194);
  int by = y0 + 56;
  for (QPushButton* b : {cmdBendPlus[deck], cmdPitchPlus[deck], cmdReset[deck], cmdPitchMinus[deck], cmdBendMinus[deck]}) {
    if (!b) continue;
    if (b->parentWidget() != this) b->setParent(this);
    b->setGeometry(tx + 42, by, 86, 34);
    by += 40;
  }
}

void frmMain::placeTitlesPage() {
  QWidget* page = grdTitles->parentWidget();
  const int w = page->width(), h = page->height();
  lblArtistSrch->setGeometry(4, 2, 170, 14);
  txtArtistSrch->setGeometry(4, 16, 170, 22);
  lblSongSrch->setGeometry(180, 2, 170, 14);
  txtSongSrch->setGeometry(180, 16, 170, 22);
  lblBpmSearch->setGeometry(356, 2, 90, 14);
  txtBpmSrch->setGeometry(356, 16, 70, 22);
  chkSubString->setGeometry(440, 2, 250, 18);
  chkShowByDP->setGeometry(440, 20, 250, 18);
  grdTitles->setGeometry(0, 42, w, std::max(0, h - 42 - 18));
  lblTitleInstructions[0]->setGeometry(4, h - 17, w - 8, 16);
}

void frmMain::subSetLanguage(const QString& Language) {
  if (Language != QLatin1String("Spanish")) return;  // exactly, letter case included
  cmdGenre[0]->setText(QString::fromUtf8("Agregue el Título(s) Al Género"));
  cmdGenre[1]->setText(QString::fromUtf8("Borre el Título(s) Del Género"));
  cmdGenre[2]->setText(QString::fromUtf8("Muestre Todo Titula"));
  cmdGenre[3]->setText(QString::fromUtf8("Agregue el Título (s) A Waitlist"));
  cmdGenre[4]->setText(QString::fromUtf8("Borre el Título De Waitlist"));
  cmdGenre[7]->setText(QString::fromUtf8("Importe los Títulos Nuevos"));
  cmdOpts[0]->setText("Salida");
  cmdOpts[2]->setText("Ayuda");
  lblArtistSrch->setText(QString::fromUtf8("La Búsqueda del artista"));
  lblCurrentTime[0]->setText("Tiempo actual");
  lblCurrentTime[1]->setText("Tiempo actual");
  lblRemainTime[0]->setText("Tiempo restante");
  lblRemainTime[1]->setText("Tiempo restante");
  lblSongSrch->setText(QString::fromUtf8("La Búsqueda de la canción"));
  lblTitleInstructions[0]->setText(
      "Chasquee UN Campo Y la Prensa <ENTER> Para redactar. El chasquido correcto mostrar los Títulos menú.");
  tabDB->setTabText(0, QString::fromUtf8("Los títulos"));
  tabDB->setTabText(1, QString::fromUtf8("La canción Waitlist"));
  tabDB->setTabText(2, "Playlist actual");
  tabDB->setTabText(3, QString::fromUtf8("Playlist histórico"));
}

// ---- moving the borderless window

int frmMain::screenWidthTwips() {
  if (g_screenWidthTwipsForTest > 0) return g_screenWidthTwipsForTest;
  return pixelsToTwips(display().screen().width);
}

void frmMain::setScreenWidthTwipsForTest(int twips) { g_screenWidthTwipsForTest = twips; }

void frmMain::lblProductName_MouseDown(int /*Button*/) {
  if (screenWidthTwips() < 15360) return;
  // The window system's own move, as a drag on a title bar would start it;
  // where it offers none, the window follows the mouse itself.
  QWindow* handle = windowHandle();
  if (handle && handle->startSystemMove()) return;
  dragging_ = true;
  dragOffset_ = QCursor::pos() - pos();
}

void frmMain::lblProductName_MouseUp(int /*Button*/) { dragging_ = false; }
