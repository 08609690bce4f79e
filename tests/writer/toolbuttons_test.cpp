// The main window's tool buttons that open the CD writer: the database backup
// (7) and the audio backup through the new-add listing (9).
#include <gtest/gtest.h>

#include "../decks/deckfixture.h"
#include "catalogue/titlerowsview.h"
#include "platform/burn/discwriter.h"
#include "startup/mdlPublic.h"
#include "writer/frmCDWriter.h"
#include "writer/frmNewAddList.h"
#include "writerfixture.h"

namespace {

// Swaps two static hooks, the backend factory and the modal runner, so that a click opens no real
// recorder and does not block on a dialog. Both outlive a single test, so TearDown has to put them
// back.
class WriterButtonsTest : public decktest::DeckTest {
 protected:
  void SetUp() override {
    DeckTest::SetUp();
    tvd::burner::DiscWriter::setBackendFactory([] {
      return std::unique_ptr<tvd::burner::BurnBackend>(std::make_unique<writertest::ScriptedBackend>());
    });
    saved = frmCDWriter::execModal;
    // Returns at once instead of running the dialog. The mode flag is static too, so its value is
    // noted at this moment, together with the name and title.
    frmCDWriter::execModal = [this](QDialog& d) {
      shown << d.objectName() + "|" + d.windowTitle();
      modeAtShow << frmCDWriter::blnBackupDatabaseOnly;
    };
  }
  void TearDown() override {
    frmCDWriter::execModal = saved;
    tvd::burner::DiscWriter::setBackendFactory({});
    DeckTest::TearDown();
  }
  std::function<void(QDialog&)> saved;
  QStringList shown;
  QList<bool> modeAtShow;
};

TEST_F(WriterButtonsTest, DatabaseBackupOpensWriter) {
  main().cmdOpts_Click(7);
  ASSERT_EQ(shown.size(), 1);
  EXPECT_EQ(shown[0],
            "frmCDWriter| Tarvo CD Writer  (Disc 1 of 1)   (Backup Tarvo Vesk Didu Version System Database)");
  EXPECT_TRUE(modeAtShow[0]);
}

// Covers both sides of the title check: an empty list opens nothing, one title opens the listing
// with the database-only flag off.
TEST_F(WriterButtonsTest, AudioBackupOpensNewAddListing) {
  // No titles in the list: nothing happens, not even with a deck playing.
  deck(0).Playing = -1;
  main().cmdOpts_Click(9);
  EXPECT_TRUE(shown.isEmpty());
  deck(0).Playing = 0;
  addTitle("/music/a.mp3");
  showTitles();
  main().cmdOpts_Click(9);
  ASSERT_EQ(shown.size(), 1);
  EXPECT_EQ(shown[0], "frmNewAddList| Write Update/Backup CD's");
  EXPECT_FALSE(modeAtShow[0]);
}

TEST_F(WriterButtonsTest, RefusedWhilePlayingBusyOrAnalysing) {
  addTitle("/music/a.mp3");
  showTitles();
  deck(1).Playing = -1;
  for (int index : {7, 9}) {
    // One prompt is queued for each click, so the final remaining() of 0 proves that both buttons
    // asked.
    prompts->expect("You must stop all players before starting the CD Writer!");
    main().cmdOpts_Click(index);
  }
  deck(1).Playing = 0;
  // The busy and cue point flags refuse without a queued prompt. Each is reset by hand so that the
  // next case tests one condition alone.
  pv().blnBusy = true;
  main().cmdOpts_Click(7);
  pv().blnBusy = false;
  pv().blnCuePointUtilityOn = true;
  main().cmdOpts_Click(9);
  pv().blnCuePointUtilityOn = false;
  EXPECT_TRUE(shown.isEmpty());
  EXPECT_EQ(prompts->remaining(), 0);
}

}  // namespace
