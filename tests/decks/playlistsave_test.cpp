// Saving and loading playlist files through the main window's file dialog.
#include <QDir>
#include <QFile>
#include <QStandardItemModel>
#include <QTabWidget>

#include "deckfixture.h"
#include "decks/mdlWaitlist.h"
#include "decks/playlistfile.h"
#include "decks/waitlist.h"
#include "platform/paths.h"
#include "startup/mdlDatabase.h"

using namespace tvd;
using namespace decktest;

namespace {

// Opens without text mode, so the line ends reach the comparison as they are on disk. A failed
// open is reported but does not stop the helper, which then returns an empty array.
QByteArray readAll(const QString& path) {
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
  return f.readAll();
}

// Replaces whatever the file held. The bytes are on disk once the helper returns, because leaving
// the scope closes the file. ASSERT_TRUE leaves only this helper, so a test goes on after a failed
// open.
void writeBytes(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

// Stands in for the user at the file dialog: a test queues names in answers, runs a save or load,
// then checks in shown how often the dialog came up and with what settings.
class PlaylistDialogTest : public DeckTest {
 protected:
  void SetUp() override {
    DeckTest::SetUp();
    // The dialog answers from this list, one name per showing; an empty
    // name is Cancel.
    FileDialog::setChooser([this](const FileDialog& d) {
      // The copy is taken at each showing, so a dialog that opens twice leaves two entries, each
      // with its own default name.
      shown << d;
      // Running out of names counts as Cancel, which is what ends a dialog that keeps asking
      // again. Tests rely on this for their last showing.
      return answers.isEmpty() ? QString() : answers.takeFirst();
    });
  }
  void TearDown() override {
    // The chooser captures this fixture, so it has to go before the fixture does.
    FileDialog::setChooser(nullptr);
    DeckTest::TearDown();
  }
  WaitlistRows& wl() { return *main().waitlistRows; }
  // Row i gets tempo 120 + i and ID i, without cue marks; fill(3) ends with "Artist 3", 123 and
  // 000003. Nothing is added to the catalogue for these IDs.
  void fill(int n) {
    for (int i = 1; i <= n; ++i)
      wl().AddRow(WaitlistRow::make(QString("Artist %1").arg(i), QString("Song %1").arg(i), 120 + i, "v", i,
                                    QString("/m/%1.mp3").arg(i), 0, 0));
  }
  QStringList songs() {
    QStringList out;
    // Row 0 is the header, so titles start at 1 and an empty list gives an empty result.
    for (int r = 1; r < wl().Rows(); ++r) out << wl().TextMatrix(r, WaitlistRow::kSong);
    return out;
  }

  QStringList answers;
  QList<FileDialog> shown;
};

}  // namespace

TEST_F(PlaylistDialogTest, SavingTheWaitlistWritesEveryRowInOrder) {
  fill(3);
  // The current tab decides which list is saved: 1 is the waitlist, 2 the play list.
  main().tabDB->setCurrentIndex(1);
  const QString folder = Paths::playListsDir();
  answers << folder + "/friday.txt";
  // The .txt that was typed is replaced by .plf, both in the message and on disk.
  prompts->expect("Playlist saved as: \r\r" + folder + "/friday.plf");

  subSaveWaitlistToFile();

  ASSERT_EQ(shown.size(), 1);
  EXPECT_TRUE(shown[0].SaveForm);
  EXPECT_EQ(shown[0].DialogTitle, "Save a Playlist file");
  EXPECT_EQ(shown[0].Filter, " (*.plf) |*.plf");
  EXPECT_EQ(shown[0].InitDir, folder);
  EXPECT_EQ(shown[0].FileName, "20260314_1200.plf");  // the fixture's clock
  EXPECT_TRUE(QDir(folder).exists());
  EXPECT_EQ(prompts->remaining(), 0);
  EXPECT_EQ(prompts->seen().last().style, vbInformation);
  const QByteArray bytes = readAll(folder + "/friday.plf");
  EXPECT_TRUE(bytes.startsWith("[TARVO VESK PLAYLIST FILE]\r\nArtist 1\tSong 1\t121\tv\t000001\t/m/1.mp3\t0\t0\r\n"));
  EXPECT_TRUE(bytes.endsWith("Artist 3\tSong 3\t123\tv\t000003\t/m/3.mp3\t0\t0\r\n"));
  // One heading line and three rows make four line ends. The equal count of bare "\n" below shows
  // that none was written without its "\r".
  EXPECT_EQ(bytes.count("\r\n"), 4);
  EXPECT_EQ(bytes.count("\n"), 4);
  EXPECT_FALSE(QFile::exists(folder + "/friday.txt"));
}

TEST_F(PlaylistDialogTest, AnEmptyListIsNotSaved) {
  main().tabDB->setCurrentIndex(1);
  subSaveWaitlistToFile();
  main().tabDB->setCurrentIndex(2);
  subSaveWaitlistToFile();  // the play list has no model, so no rows
  // With no rows the save ends before the dialog opens, so there is neither a showing nor a
  // message.
  EXPECT_TRUE(shown.isEmpty());
  EXPECT_TRUE(prompts->seen().isEmpty());
  // Cancel in the dialog ends without a word.
  fill(1);
  main().tabDB->setCurrentIndex(1);
  subSaveWaitlistToFile();
  EXPECT_EQ(shown.size(), 1);
  EXPECT_TRUE(prompts->seen().isEmpty());
}

TEST_F(PlaylistDialogTest, AnExistingFileIsOverwrittenOnlyWhenTheUserSaysSo) {
  fill(2);
  main().tabDB->setCurrentIndex(1);
  const QString folder = Paths::playListsDir();
  QDir().mkpath(folder);
  writeBytes(folder + "/list.plf", "old");
  // "list" without an extension is list.plf too: No opens the dialog again,
  // with a fresh default name, and Cancel there leaves the old file.
  answers << folder + "/list";
  prompts->expect(folder + "/list.plf already exists!  Overwrite?", vbNo);
  subSaveWaitlistToFile();
  // The first showing took "list"; the second found no answer left and was cancelled.
  EXPECT_EQ(shown.size(), 2);
  EXPECT_EQ(shown[1].FileName, "20260314_1200.plf");
  EXPECT_EQ(readAll(folder + "/list.plf"), "old");
  EXPECT_EQ(prompts->seen().last().style, vbYesNo | vbQuestion);

  // The name is cut at its first dot, not its last: "list.old.txt" becomes list.plf, not
  // list.old.plf, and so meets the existing file again.
  answers << folder + "/list.old.txt";
  prompts->expect(folder + "/list.plf already exists!  Overwrite?", vbYes);
  prompts->expect("Playlist saved as:");
  subSaveWaitlistToFile();
  EXPECT_TRUE(readAll(folder + "/list.plf").startsWith("[TARVO VESK PLAYLIST FILE]\r\n"));
  EXPECT_EQ(prompts->remaining(), 0);
}

TEST_F(PlaylistDialogTest, ANameThatCannotBeAFileAsksAgain) {
  fill(1);
  main().tabDB->setCurrentIndex(1);
  const QString folder = Paths::playListsDir();
  // The first name lies in a folder that does not exist, so it brings the error and a second
  // showing, which takes "ok".
  answers << folder + "/no such folder/list" << folder + "/ok";
  prompts->expect("Invalid filename entered!");
  prompts->expect("Playlist saved as:");
  subSaveWaitlistToFile();
  EXPECT_EQ(shown.size(), 2);
  EXPECT_TRUE(QFile::exists(folder + "/ok.plf"));
  EXPECT_EQ(prompts->remaining(), 0);
}

TEST_F(PlaylistDialogTest, ThePlayListIsSavedFromTheLastRowUp) {
  const int32_t a = addTitle(titleFile("a.mp3"), TitleSpec{"A", "One", "Live", 120, true, 1000, 50000, 0, 0, {}});
  const int32_t b = addTitle(titleFile("b.mp3"), TitleSpec{"B", "Two", QVariant(), 121, true, 0, 0, 0, 0, {}});
  QStandardItemModel model(0, 8);
  for (int32_t id : {a, b}) {
    QList<QStandardItem*> cells;
    // The cells hold no file path, no "Live" and no cue marks. Those reach the saved file from the
    // catalogue, found through the ID in the seventh cell.
    for (const QString& t : {QString("03/14/26"), QString("12:00"), QString("Art %1").arg(id),
                             QString("Song %1").arg(id), QString("120"), QString(), QString::number(id), QString()})
      cells << new QStandardItem(t);
    model.appendRow(cells);
  }
  main().grdPlayList->setModel(&model);
  main().tabDB->setCurrentIndex(2);
  const QString folder = Paths::playListsDir();
  answers << folder + "/tonight";
  prompts->expect("Playlist saved as:");
  subSaveWaitlistToFile();
  // The model is local to this test, so the grid lets go of it before it is destroyed.
  main().grdPlayList->setModel(nullptr);
  // The second title comes first. Artist, song and tempo are the grid's: "Art" instead of the
  // catalogue's "B", and 120 instead of 121. A title without a version is written with a single
  // space there.
  EXPECT_EQ(readAll(folder + "/tonight.plf"),
            QString("[TARVO VESK PLAYLIST FILE]\r\n"
                    "Art %2\tSong %2\t120\t \t%2\t%4\t0\t0\r\n"
                    "Art %1\tSong %1\t120\tLive\t%1\t%3\t1000\t50000\r\n")
                .arg(a)
                .arg(b)
                .arg(titleFile("a.mp3"), titleFile("b.mp3"))
                .toUtf8());
}

TEST_F(PlaylistDialogTest, LoadingAppendsAfterTheQueuedTitlesAndChecksEveryId) {
  const QString fileA = titleFile("a.mp3");
  const QString fileB = titleFile("b.mp3");
  const int32_t a = addTitle(fileA, TitleSpec{"A", "One", QString(), 120, true, 0, 0, 0, 0, {}});
  const int32_t b = addTitle(fileB, TitleSpec{"B", "Two", QString(), 121, true, 0, 0, 0, 0, {}});
  fill(1);
  const QString path = Paths::playListsDir() + "/in.plf";
  QDir().mkpath(Paths::playListsDir());
  // The blank line is skipped without ending the load. The last two rows both carry the first
  // title's ID, although their files are different ones.
  writeBytes(path, QString("[TARVO VESK PLAYLIST FILE]\r\n"
                           "A\tOne\t120\t\t%1\t%2\t0\t0\r\n"
                           "\r\n"
                           "B\tTwo\t121\t\t%1\t%3\t0\t0\r\n"  // the first title's ID on the second's file
                           "S\tStray\t99\t\t%1\t%4\t0\t0\r\n")
                       .arg(formatWaitlistId(a), fileA, fileB, titleFile("stray.mp3"))
                       .toUtf8());
  answers << path;
  subLoadWaitlistFromFile();
  ASSERT_EQ(shown.size(), 1);
  EXPECT_FALSE(shown[0].SaveForm);
  EXPECT_EQ(shown[0].InitDir, Paths::playListsDir());
  EXPECT_TRUE(prompts->seen().isEmpty());
  EXPECT_EQ(songs(), QStringList({"Song 1", "One", "Two", "Stray"}));
  // The row that was current before the load stays current.
  EXPECT_EQ(wl().Row(), 1);
  EXPECT_EQ(wl().TextMatrix(2, WaitlistRow::kID), formatWaitlistId(a));
  // The file path decides, not the ID in the playlist: the row came in with the first title's ID
  // and gets that of the title owning the file. A file the catalogue does not hold gets 0, as in
  // the next row.
  EXPECT_EQ(wl().TextMatrix(3, WaitlistRow::kID), formatWaitlistId(b));
  EXPECT_EQ(wl().TextMatrix(4, WaitlistRow::kID), "000000");

  // The rows play as the titles of their files.
  subLoadSongFromWaitlist(0, 3);
  EXPECT_EQ(deck(0).TitleID, b);
  // Row 3 again, but another title: loading "Two" removed its row, so "Stray" moved up from 4 to
  // 3.
  subLoadSongFromWaitlist(1, 3);
  EXPECT_EQ(deck(1).NotInCatalogue, kTrue);
  EXPECT_EQ(songs(), QStringList({"Song 1", "One"}));
}

TEST_F(PlaylistDialogTest, AFileThatIsNoPlaylistIsRefusedAndTheDialogReturns) {
  const QString folder = Paths::playListsDir();
  QDir().mkpath(folder);
  writeBytes(folder + "/case.plf", "[Tarvo Vesk Playlist File]\r\nA\tOne\t1\t\t000001\t/m/a.mp3\t0\t0\r\n");
  writeBytes(folder + "/list.txt", "[TARVO VESK PLAYLIST FILE]\r\n");
  QDir().mkpath(folder + "/dir.plf");
  // In order: no such file, a heading in the wrong letter case, a good heading under the wrong
  // extension, and a folder named like a playlist. Each refusal opens the dialog again, hence five
  // showings.
  answers << folder + "/missing.plf" << folder + "/case.plf" << folder + "/list.txt" << folder + "/dir.plf";
  prompts->expect("The selected playlist file does not exist!");
  prompts->expect("This is not a valid playlist file!");
  prompts->expect("This is not a valid playlist file!");
  prompts->expect("This is not a valid playlist file!");
  subLoadWaitlistFromFile();
  EXPECT_EQ(shown.size(), 5);  // the last showing was cancelled
  EXPECT_EQ(prompts->remaining(), 0);
  for (const auto& p : prompts->seen()) EXPECT_EQ(p.style, vbCritical);
  EXPECT_EQ(wl().Rows(), 1);
}

TEST_F(PlaylistDialogTest, AnInvalidLineEndsTheLoadAfterTheLinesBeforeIt) {
  const QString path = Paths::playListsDir() + "/short.plf";
  QDir().mkpath(Paths::playListsDir());
  // The second row has seven fields instead of eight. The third is well formed but is never
  // reached, while the first stays in the list.
  writeBytes(path, "[TARVO VESK PLAYLIST FILE]\r\n"
                   "A\tOne\t120\t\t000001\t/m/1.mp3\t0\t0\r\n"
                   "B\tTwo\t121\t\t000002\t/m/2.mp3\t0\r\n"
                   "C\tThree\t122\t\t000003\t/m/3.mp3\t0\t0\r\n");
  answers << path;
  prompts->expect("An invalid entry has been detected in this playlist file!");
  subLoadWaitlistFromFile();
  EXPECT_EQ(songs(), QStringList({"One"}));
  EXPECT_EQ(shown.size(), 1);
  EXPECT_EQ(prompts->remaining(), 0);

  // A number that is not one stops it the same way.
  writeBytes(path, "[TARVO VESK PLAYLIST FILE]\r\nD\tFour\t120\t\t000001\t/m/1.mp3\t1e9\t0\r\n");
  answers << path;
  prompts->expect("An invalid entry has been detected in this playlist file!");
  subLoadWaitlistFromFile();
  // "1e9" is refused as a cue mark, and as it stands in the first row nothing is added. "One" is
  // left from the load before.
  EXPECT_EQ(songs(), QStringList({"One"}));
}

TEST_F(PlaylistDialogTest, ASavedWaitlistLoadsBackCellForCell) {
  const QString fileA = titleFile("a.mp3");
  const int32_t a = addTitle(fileA, TitleSpec{"A", "One", QString("Live"), 128.5, true, 1000, 60000, 0, 0, {}});
  wl().AddRow(WaitlistRow::make("A", "One", 128.5, "Live", a, fileA, 1000, 60000));
  // A title outside the catalogue, with ID 0, tempo 0 and no version: the load's ID check and the
  // empty cell must both bring back the same text.
  wl().AddRow(WaitlistRow::make("Z", "Gone", 0, "", 0, "/m/gone.mp3", 0, 0));
  const QStringList before = {wl().at(1).text(), wl().at(2).text()};
  main().tabDB->setCurrentIndex(1);
  answers << Paths::playListsDir() + "/rt";
  prompts->expect("Playlist saved as:");
  subSaveWaitlistToFile();
  // Loading appends, so without clearing first the saved rows would come in behind the old ones.
  subClearWaitlist();
  ASSERT_EQ(wl().Rows(), 1);
  answers << Paths::playListsDir() + "/rt.plf";
  subLoadWaitlistFromFile();
  ASSERT_EQ(wl().Rows(), 3);
  EXPECT_EQ(wl().at(1).text(), before[0]);
  EXPECT_EQ(wl().at(2).text(), before[1]);
}
