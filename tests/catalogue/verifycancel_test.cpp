// Esc stops a running verification, pressed in the titles grid or on the
// stand-by window that announces it.
#include <QKeyEvent>
#include <QLabel>

#include "catalogue/mdlImportAudio.h"
#include "catalogue/mdlVerify.h"
#include "support/scriptedprompts.h"
#include "windowsfixture.h"

namespace {

class VerifyCancel : public tvdtest::CatalogueWindowTest {};

TEST_F(VerifyCancel, EscInTheGridOrOnTheStandByWindowStopsTheWalk) {
  for (bool onStandBy : {false, true}) {
    SCOPED_TRACE(onStandBy);
    db().exec("DELETE FROM Titles");
    QVector<int64_t> ids;
    for (const char* a : {"A", "B", "C", "D"}) ids << addTitle(a, "Song", 100, QString(), false);
    db().exec("UPDATE Titles SET DriveLetter = ?", {tvd::volumeMountPoint(music)});
    subShowAllTitles();
    // Every title's file is missing, so a title checked before the stop is
    // removed. Esc comes as the walk moves on to the second title.
    auto conn = QObject::connect(&titles(), &DataGrid::AfterRowColChange, [&](int, int, int newRow, int) {
      if (newRow != 2) return;
      QWidget* target = onStandBy ? static_cast<QWidget*>(&frmMSG::get()) : &titles();
      QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
      QCoreApplication::sendEvent(target, &esc);
    });
    tvdtest::ScriptedPrompts prompts;
    subVerifyFiles(false, true);
    QObject::disconnect(conn);
    EXPECT_FALSE(titleExists(ids[0]));
    EXPECT_TRUE(titleExists(ids[1]));
    EXPECT_TRUE(titleExists(ids[2]));
    EXPECT_TRUE(titleExists(ids[3]));
  }
}

}  // namespace
