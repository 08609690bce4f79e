#include "catalogue/mdlTitleViews.h"

#include <QLabel>
#include <memory>

#include "catalogue/titlerowsview.h"
#include "mainwindow/frmMain.h"
#include "platform/apperror.h"
#include "startup/mdlDatabase.h"
#include "startup/mdlPublic.h"

using namespace tvd;

void subShowAllTitlesAndGenres() {
  step("mdlProcedures", "subShowAllTitlesAndGenres", [&] {
    const QString sql = "SELECT * FROM Titles ORDER BY Artist, Song";
    QVector<int64_t> ids;
    Statement s = cnDatabase().prepare("SELECT ID FROM Titles ORDER BY Artist, Song");
    while (s.next()) ids.push_back(s.integer(0));
    auto view = std::make_shared<TitleRowsView>(sql, ids);
    pv().rsTitles = view;
    pv().rsTitlesWork = view;
    pv().TitleView.blnGenreView = kFalse;
    frmMain::get().lblDBTitle->setText(QString("All Titles (%1)").arg(ids.size()));
  });
}
