/*
 * Lets the catalogue drive the main window's grids, tabs and captions through the TitlesWindow
 * interface, without knowing the window itself. Calls pass straight to the widgets, with list
 * positions from 0 turned into grid rows from 1 and back. A registry owns one adapter per main
 * window and hands the catalogue a bare pointer to it. The adapter holds a bare pointer to the
 * window in turn, so it must be unregistered while the window still lives.
 */
#include "mainwindow/cataloguewindow.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QTabWidget>
#include <map>
#include <memory>

#include "catalogue/genrerowsview.h"
#include "catalogue/titlerowsview.h"
#include "catalogue/titleswindow.h"
#include "mainwindow/datagrid.h"
#include "mainwindow/frmMain.h"
#include "platform/textcodec.h"

namespace tvd {

namespace {

// The titles grid's own column widths (twips), in column order.
const QVector<int> kTitleWidths = {3105, 3105, 960, 1305, 7005, 960, 960, 960, 960, 960, 960, 1200, 1200};
// The genre grid's: AutoPlay box, name, ID.
const QVector<int> kGenreWidths = {525, 3705, 900};

// Grid rows count the header as row 0: a view's position p is grid row p + 1.
class CatalogueWindow final : public TitlesWindow {
 public:
  explicit CatalogueWindow(frmMain* m) : m_(m) {}

  void showTitles(TitleRowsView* view) override {
    DataGrid* g = m_->grdTitles;
    // The widths go in before the source, because setDataSource applies them when the number of
    // columns changes.
    g->setDesignWidthsTwips(kTitleWidths);
    g->setDataSource(view);
    if (view && !view->empty()) {
      g->setRow(1);
      g->setTopRow(1);
    }
  }
  const TitleRowsView* shownTitles() const override {
    return qobject_cast<const TitleRowsView*>(m_->grdTitles->dataSource());
  }
  int titlesWidthTwips() const override { return pixelsToTwips(m_->tabDB->width()); }
  void setTitleColumnHidden(int column, bool hidden) override { m_->grdTitles->setColHidden(column, hidden); }
  int currentPosition() const override {
    const int row = m_->grdTitles->Row();
    return row >= 1 ? row - 1 : -1;
  }
  void moveToPosition(int position, bool keepSelection, bool toTop) override {
    DataGrid* g = m_->grdTitles;
    const int row = position + 1;
    if (row < 1 || row >= g->Rows()) return;
    // The top first: a scroll may move the current row (the grid follows its
    // scrolling while it refills), the row set last stands.
    if (toTop) g->setTopRow(row);
    g->setRow(row, keepSelection);
  }
  void setCurrentColumn(int column) override { m_->grdTitles->setCol(column); }
  QVector<int> selectedPositions() const override {
    QVector<int> positions;
    // SelectedRowList is sorted, so the positions come in ascending order whatever order the user
    // selected them in.
    for (int row : m_->grdTitles->SelectedRowList()) positions << row - 1;
    return positions;
  }
  void hidePosition(int position) override { m_->grdTitles->setRowHidden(position + 1, true); }
  bool positionHidden(int position) const override { return m_->grdTitles->RowHidden(position + 1); }
  void setTitleCountCaption(const QString& text) override { m_->lblDBTitle->setText(text); }
  void showWorkingCaption(const QString& text) override {
    m_->lblDBTitle->setText(text);
    // Setting the text only schedules a paint. Painting at once shows the caption even when long
    // work keeps the event loop from running.
    if (m_->lblDBTitle->isVisible()) m_->lblDBTitle->repaint();
  }
  bool findAnywhere() const override { return m_->chkSubString->isChecked(); }
  void focusTitles() override { m_->grdTitles->setFocus(); }
  void restoreFocus() override { subSetFocus(); }
  QPoint titlesAreaCentre() const override {
    const QRect db = m_->pnldb->geometry();
    const QRect tab = m_->tabDB->geometry();
    // Across, the centre comes from the tab; down, from the panel. With the window at (100, 50), a
    // tab at left 200 and 600 wide, and a panel at top 40 and 400 high, the result is (600, 290).
    return {m_->x() + tab.left() + tab.width() / 2, m_->y() + db.top() + db.height() / 2};
  }

  int titleTab() const override { return m_->tabDB->currentIndex(); }
  void showTitleTab(int index) override { m_->tabDB->setCurrentIndex(index); }
  int genreTab() const override { return m_->tabGenre->currentIndex(); }
  void showGenreTab(int index) override { m_->tabGenre->setCurrentIndex(index); }
  void enableGenreTab(bool enabled) override { m_->tabGenre->setEnabled(enabled); }

  void showGenres(GenreRowsView* genres, bool autoPlayColumn) override {
    DataGrid* g = m_->grdGenre;
    g->setDesignWidthsTwips(kGenreWidths);
    g->setDataSource(genres);
    // The grid's row and the list's current genre start together on the first.
    if (genres && !genres->empty()) g->setRow(1);
    // A new source with as many columns takes over the old hidden flags, so both columns are set
    // each time, after the source is in place.
    g->setColHidden(kGenreColAP, !autoPlayColumn);
    g->setColHidden(kGenreColID, true);
  }
  void moveToGenre(const GenreRowsView* genres, int position) override {
    DataGrid* g = m_->grdGenre;
    // A position means something only in the list it was counted in, so a list the grid is not
    // showing moves nothing.
    if (!genres || g->dataSource() != genres) return;
    g->setRow(position + 1);
    g->scrollTo(g->currentIndex());
  }

  QWidget* dialogParent() override { return m_; }
  void showStandBy(const QString& text, const QString& caption) override {
    frmMSG& msg = frmMSG::get();
    // A null caption keeps the present title; an empty one that is not null replaces it.
    if (!caption.isNull()) msg.setWindowTitle(caption);
    msg.lblMsg->setText(text);
    msg.show();
  }
  void closeStandBy() override {
    if (!frmMSG::isLoaded()) return;
    frmMSG::get().hide();
    frmMSG::unload();
  }

 private:
  frmMain* m_;
};

std::map<frmMain*, std::unique_ptr<CatalogueWindow>>& windows() {
  static std::map<frmMain*, std::unique_ptr<CatalogueWindow>> all;
  return all;
}

}  // namespace

void registerCatalogueWindow(frmMain* window) {
  auto& slot = windows()[window];
  slot = std::make_unique<CatalogueWindow>(window);
  setTitlesWindow(slot.get());
}

void unregisterCatalogueWindow(frmMain* window) {
  auto it = windows().find(window);
  if (it == windows().end()) return;
  // The catalogue must let go of the pointer first, since the erase destroys the adapter behind
  // it.
  dropTitlesWindow(it->second.get());
  windows().erase(it);
}

}  // namespace tvd
