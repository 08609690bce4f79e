// The folder import and adding one title, on generated MP3 files and a real
// catalogue file.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>
#include <unistd.h>

#include <taglib/id3v1tag.h>
#include <taglib/mpegfile.h>

#include "catalogue/mdlImportAudio.h"
#include "catalogue/titlerowsview.h"
#include "ingestfixture.h"
#include "platform/db.h"
#include "platform/paths.h"
#include "platform/tags/tageditor.h"
#include "startup/mdlDatabase.h"
#include "startup/mdlPublic.h"
#include "support/scriptedprompts.h"
#include "support/testenv.h"

using namespace tvd;
using ingest::column;
using ingest::countOf;
using ingest::mp3At;

namespace {

const QString kAdded = QStringLiteral(" new titles were added.");
const QString kFadeNote = QStringLiteral("Newly added songs will fade out with 20 seconds remaining during AutoPlay\r"
                                         "until the [ Set AutoPlay CuePoint utility ] has been run.");

class ImportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ingest::freshCatalogue();
    cnDatabase().exec("INSERT INTO Genre (GenreName, AP) VALUES ('House', 0)");
    cnDatabase().exec("UPDATE Admin SET ImportSeq = 7");
    root = tvdtest::scratchDir("import-root");
  }
  void TearDown() override { cnDatabase().close(); }

  // Imports with the choices and answers the closing messages.
  void import(ImportChoices& w, int expectedAdded, const QString& folder = QString()) {
    tvdtest::ScriptedPrompts prompts;
    prompts.expect(QString::number(expectedAdded) + kAdded);
    ImportAudioTitles(folder.isEmpty() ? root : folder, w);
    // One box ends the scan; the note on new titles stands in it.
    ASSERT_EQ(prompts.seen().size(), 1);
    EXPECT_EQ(prompts.texts().first().contains(kFadeNote), expectedAdded > 0);
  }

  QString root;
};

QString text(const QVariant& v) { return v.toString(); }

}  // namespace

TEST_F(ImportTest, NestedFoldersWithExcludedFoldersLinksAndOtherFiles) {
  // Files in the chosen folder, deliberately created out of name order.
  const QString own = mp3At(root + "/b own.mp3");
  OwnTagRow r;
  r.Artist = "Own Artist";
  r.Song = "Own Song";
  r.Bpm = 124.5;
  r.CueStart = 1500;
  r.CueEnd = 900;
  r.Dp = {false, true, false, false, false};
  ingest::writeOwnTag(own, r, "0~0@0#1500!900^NYNNN");
  const QString plain = mp3At(root + "/a plain.mp3");
  ingest::writeV2Frames(plain, "plain artist", "plain song");
  const QString named = mp3At(root + "/Named Artist - Named Song.MP3");
  mp3At(root + "/c low.mp3", 112);
  ingest::writeAllText(root + "/notes.txt", "not audio");
  mp3At(root + "/d not.mp3x");
  // Sub-folders, walked after the files, depth first.
  const QString e = mp3At(root + "/sub1/e.mp3");
  const QString f = mp3At(root + "/sub1/deeper/f.mp3");
  mp3At(root + "/Recycled Hits/g.mp3");
  mp3At(root + "/Windows Tunes/h.mp3");
  // A link to a folder is not followed; a link to a file under the chosen
  // folder is that file (here one in a refused folder, so only the link counts).
  const QString target = mp3At(root + "/Recycled Hits/target.mp3");
  ASSERT_EQ(::symlink(QFile::encodeName(root + "/sub1").constData(),
                      QFile::encodeName(root + "/sub1 again").constData()), 0);
  ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(root + "/z link.mp3").constData()),
            0);
  ASSERT_EQ(::symlink("/nowhere/at/all.mp3", QFile::encodeName(root + "/zz broken.mp3").constData()), 0);
  ASSERT_EQ(::mkfifo(QFile::encodeName(root + "/pipe.mp3").constData(), 0600), 0);

  ImportChoices w;
  w.ImportWithGenre = true;
  w.Genre = "House";
  import(w, 6);

  EXPECT_EQ(w.NewAdds, (QStringList{"Named Artist - Named Song.MP3", "a plain.mp3", "b own.mp3", "z link.mp3",
                                    "e.mp3", "f.mp3"}));
  EXPECT_EQ(w.SelectedNewAdd, 0);
  EXPECT_EQ(w.FilesFound, 12);  // 7 files and the file link in the folder, e, f, g, h and the link target
  EXPECT_EQ(w.FilesAdded, 6);
  EXPECT_EQ(w.Dir, "");
  EXPECT_EQ(pv().lngTitlesAdded, 6);
  EXPECT_EQ(countOf("SELECT COUNT(*) FROM Titles"), 6);

  // Exact paths, nothing renamed.
  EXPECT_TRUE(QFile::exists(named));
  EXPECT_EQ(text(column(named, "FileName")), named);
  EXPECT_EQ(text(column(named, "PathName")), root + "/");
  EXPECT_EQ(text(column(named, "DriveLetter")), volumeMountPoint(root));
  EXPECT_EQ(text(column(f, "PathName")), root + "/sub1/deeper/");
  EXPECT_EQ(text(column(root + "/z link.mp3", "PathName")), root + "/");
  EXPECT_EQ(column(named, "BitRate").toInt(), 128);
  EXPECT_NEAR(column(named, "PlayLength").toInt(), 1000, 60);
  EXPECT_EQ(countOf("SELECT COUNT(*) FROM Titles WHERE ImportSeq = 7"), 6);

  // Own tag: its data, Verified, and the highlighted genre as its genre.
  EXPECT_EQ(text(column(own, "Artist")), "Own Artist");
  EXPECT_DOUBLE_EQ(column(own, "Bpm").toDouble(), 124.5);
  EXPECT_EQ(column(own, "CueStart").toInt(), 1500);
  EXPECT_EQ(column(own, "CuePoint1").toInt(), 1500);
  EXPECT_EQ(column(own, "Dp02").toInt(), 1);
  EXPECT_EQ(column(own, "Dp01").toInt(), 0);
  EXPECT_EQ(column(own, "Verified").toInt(), 1);
  EXPECT_EQ(text(column(own, "Genre")), "House");
  // Plain tags: title case, all day parts, Genre column and link.
  EXPECT_EQ(text(column(plain, "Artist")), "Plain Artist");
  EXPECT_EQ(text(column(plain, "Genre")), "House");
  EXPECT_EQ(column(plain, "Dp05").toInt(), 1);
  EXPECT_EQ(column(plain, "Verified").toInt(), 0);
  EXPECT_EQ(text(column(plain, "Version")), "");
  EXPECT_FALSE(column(plain, "Version").isNull());
  EXPECT_EQ(countOf("SELECT COUNT(*) FROM GenreLink WHERE GenreName = 'House' AND TitleID IN (SELECT ID FROM Titles)"),
            6);

  // The name gave the song; the ID3v1 tag was written back (read by TagLib).
  EXPECT_EQ(text(column(named, "Artist")), "Named Artist");
  EXPECT_EQ(text(column(named, "Song")), "Named Song");
  {
    TagLib::MPEG::File tf(QFile::encodeName(named).constData(), false);
    ASSERT_TRUE(tf.hasID3v1Tag());
    EXPECT_EQ(QString::fromUtf8(tf.ID3v1Tag()->artist().toCString(true)), "Named Artist");
    EXPECT_EQ(QString::fromUtf8(tf.ID3v1Tag()->title().toCString(true)), "Named Song");
  }

  // The views show all titles by artist and song afterwards.
  ASSERT_TRUE(pv().rsTitles);
  EXPECT_EQ(pv().rsTitles->recordCount(), 6);
  EXPECT_EQ(pv().rsTitles.get(), pv().rsTitlesWork.get());
  EXPECT_EQ(pv().TitleView.blnGenreView, kFalse);
  EXPECT_FALSE(pv().blnImportRunning);

  // A second import adds nothing and shows only the count.
  ImportChoices again;
  import(again, 0);
  EXPECT_EQ(again.FilesFound, 12);
  EXPECT_TRUE(again.NewAdds.isEmpty());
  EXPECT_EQ(countOf("SELECT COUNT(*) FROM Titles"), 6);
  EXPECT_EQ(pv().rsTitles->recordCount(), 6);
}

TEST_F(ImportTest, WithoutSubFoldersOnlyTheFolderItself) {
  mp3At(root + "/top.mp3");
  mp3At(root + "/inner/below.mp3");
  ImportChoices w;
  w.SearchSubFolders = false;
  import(w, 1);
  EXPECT_EQ(w.FilesFound, 1);
  EXPECT_EQ(w.NewAdds, QStringList{"top.mp3"});
  // No genre chosen: no links, no Genre column.
  EXPECT_EQ(countOf("SELECT COUNT(*) FROM GenreLink"), 0);
  EXPECT_TRUE(column(root + "/top.mp3", "Genre").isNull());
}

TEST_F(ImportTest, GenreChosenButNoGenreInTheListGivesNoGenre) {
  const QString p = mp3At(root + "/a.mp3");
  ImportChoices w;
  w.ImportWithGenre = true;  // the window's genre list is empty
  import(w, 1);
  EXPECT_EQ(countOf("SELECT COUNT(*) FROM GenreLink"), 0);
  EXPECT_TRUE(column(p, "Genre").isNull());
}

TEST_F(ImportTest, MissingFolderIsReportedAndChangesNothing) {
  ImportChoices w;
  w.NewAdds = {"earlier"};
  tvdtest::ScriptedPrompts prompts;
  prompts.expect("Import path not found!");
  ImportAudioTitles(root + "/not there", w);
  EXPECT_EQ(prompts.seen().front().style & vbCritical, vbCritical);
  EXPECT_EQ(w.NewAdds, QStringList{"earlier"});
  EXPECT_FALSE(pv().rsTitles);
}

TEST_F(ImportTest, NamesThatDifferOnlyInLetterCaseAreTwoFiles) {
  const QString upper = mp3At(root + "/Song.mp3");
  const QString lower = mp3At(root + "/song.mp3");
  ImportChoices w;
  import(w, 2);
  EXPECT_EQ(text(column(upper, "FileName")), upper);
  EXPECT_EQ(text(column(lower, "FileName")), lower);
}

TEST_F(ImportTest, PathsOfAnyLengthTheFileSystemTakes) {
  // Paths of 255 and 256 characters, and one of several hundred through
  // folders whose names are as long as the file system allows.
  const QString base = root + "/";
  const int pad = 255 - static_cast<int>(base.size()) - 1 - static_cast<int>(QString("a.mp3").size());
  ASSERT_GT(pad, 10);
  const QString folder = base + QString(pad, 'p');
  const QString fits = mp3At(folder + "/a.mp3");
  const QString longer = mp3At(folder + "/bb.mp3");
  ASSERT_EQ(fits.size(), 255);
  ASSERT_EQ(longer.size(), 256);
  const QString deep = mp3At(root + "/" + QString(250, 'x') + "/" + QString(250, 'y') + "/" + QString(230, 'z') +
                             " - " + QString(10, 's') + ".mp3");
  ASSERT_GT(deep.size(), 750);
  // A name that is not valid UTF-8 cannot be named in the catalogue.
  const QByteArray badName = QFile::encodeName(root) + "/caf\xe9 \xff.mp3";
  QFile::copy(fits, QFile::decodeName(QFile::encodeName(root) + "/tmp.mp3"));
  ASSERT_EQ(::rename(QFile::encodeName(root + "/tmp.mp3").constData(), badName.constData()), 0);
  // A copy a killed tag rewrite left: the pass over the folder removes it.
  ingest::writeAllText(root + "/.a.mp3.tvdtag-Xy12Zq", "half a copy");

  ImportChoices w;
  tvdtest::ScriptedPrompts prompts;
  prompts.expect("3" + kAdded);
  ImportAudioTitles(root, w);
  ASSERT_EQ(prompts.seen().size(), 1);
  EXPECT_TRUE(prompts.texts().first().contains(kFadeNote));
  EXPECT_TRUE(prompts.texts().first().endsWith("\r\r1 file could not be imported; it is listed in " + importLogPath() + "."))
      << qPrintable(prompts.texts().first());
  EXPECT_EQ(w.FilesFound, 4);
  for (const QString& path : {fits, longer, deep}) {
    EXPECT_FALSE(column(path, "ID").isNull()) << path.size();
    EXPECT_EQ(text(column(path, "FileName")), path);
  }
  EXPECT_FALSE(QFile::exists(root + "/.a.mp3.tvdtag-Xy12Zq"));

  QFile log(importLogPath());
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  const QString lines = QString::fromUtf8(log.readAll());
  EXPECT_FALSE(lines.contains("longer than"));
  EXPECT_TRUE(lines.contains(root + "/caf\\xe9 \\xff.mp3\tthe name is not valid UTF-8\r\n")) << qPrintable(lines);
  // The folder is shared with the next tests: the files no other test takes go.
  ::unlink(badName.constData());
  QDir(root + "/" + QString(250, 'x')).removeRecursively();
  QDir(folder).removeRecursively();
}

TEST_F(ImportTest, ReadOnlyFileBecomesWritableForItsOwner) {
  const QString p = mp3At(root + "/locked - song.mp3");
  QFile::setPermissions(p, QFile::ReadOwner | QFile::ReadGroup);
  ImportChoices w;
  import(w, 1);
  EXPECT_TRUE(QFileInfo(p).permissions() & QFile::WriteOwner);
  // The name's artist and song reached the file.
  TagEditor e;
  e.readV1Tag(p);
  EXPECT_EQ(e.artist(), "Locked");
}

TEST_F(ImportTest, UnplayableFileIsReportedAndSkipped) {
  ingest::writeAllText(root + "/broken.mp3", QByteArray(4000, 'x'));
  mp3At(root + "/good.mp3");
  ImportChoices w;
  tvdtest::ScriptedPrompts prompts;
  // Listed once at the end of the scan, not by a box of its own.
  prompts.expect("1" + kAdded);
  ImportAudioTitles(root, w);
  ASSERT_EQ(prompts.seen().size(), 1);
  EXPECT_TRUE(prompts.texts().first().endsWith("\r\r1 file could not be imported; it is listed in " + importLogPath() + "."))
      << qPrintable(prompts.texts().first());
  EXPECT_EQ(w.NewAdds, QStringList{"good.mp3"});
  QFile::remove(root + "/broken.mp3");
}

TEST_F(ImportTest, LongTextsAreCut) {
  const QString p = mp3At(root + "/long.mp3");
  OwnTagRow r;
  r.Artist = QString(120, 'A');
  r.Song = QString(101, 'S');
  r.Version = QString(60, 'V');
  ingest::writeOwnTag(p, r, "");
  ImportChoices w;
  import(w, 1);
  EXPECT_EQ(text(column(p, "Artist")), QString(100, 'A'));
  EXPECT_EQ(text(column(p, "Song")), QString(100, 'S'));
  EXPECT_EQ(text(column(p, "Version")), QString(50, 'V'));
}

TEST(AddTitle, DuplicatesRefusedAndOnlySavedTitlesCount) {
  ingest::freshCatalogue();
  const QString dir = tvdtest::scratchDir("add-title");
  const QString a = mp3At(dir + "/First - One.mp3");
  const QString b = mp3At(dir + "/Second - Two.mp3");
  const QString low = mp3At(dir + "/Low - Rate.mp3", 112);
  pv().lngImportSeq = 3;

  tvdtest::ScriptedPrompts prompts;
  subAddTitleToDB(a, "First - One.mp3", dir);
  EXPECT_EQ(pv().lngTitlesAdded, 1);
  subAddTitleToDB(a, "First - One.mp3", dir);  // already catalogued
  EXPECT_EQ(pv().lngTitlesAdded, 1);
  subAddTitleToDB(low, "Low - Rate.mp3", dir);  // below 128 kbit/s
  EXPECT_EQ(pv().lngTitlesAdded, 1);
  EXPECT_TRUE(column(low, "ID").isNull());
  // Refused paths and extensions never reach the file.
  for (const QString& refused : {dir + "/RECYCLER/x.mp3", dir + "/windows98.mp3", dir + "/x.ogg", dir + "/x"})
    subAddTitleToDB(refused, QFileInfo(refused).fileName(), dir);
  EXPECT_EQ(countOf("SELECT COUNT(*) FROM Titles"), 1);
  EXPECT_EQ(column(a, "ImportSeq").toInt(), 3);

  // A row that cannot be saved counts nothing and leaves nothing behind.
  cnDatabase().exec("CREATE TRIGGER refuse BEFORE INSERT ON Titles WHEN NEW.Artist = 'Second' "
                    "BEGIN SELECT RAISE(ABORT, 'refused by test'); END");
  prompts.expect("refused by test", vbYes);
  subAddTitleToDB(b, "Second - Two.mp3", dir);
  EXPECT_EQ(pv().lngTitlesAdded, 1);
  EXPECT_TRUE(column(b, "ID").isNull());
  cnDatabase().close();
}

TEST(AddTitle, FailedGenreLinkTakesTheTitleRowWithIt) {
  ingest::freshCatalogue();
  cnDatabase().exec("INSERT INTO Genre (GenreName) VALUES ('Soul')");
  cnDatabase().exec("CREATE TRIGGER refuse BEFORE INSERT ON GenreLink "
                    "BEGIN SELECT RAISE(ABORT, 'link refused by test'); END");
  const QString dir = tvdtest::scratchDir("add-title-link");
  mp3At(dir + "/one.mp3");
  mp3At(dir + "/two.mp3");
  ImportChoices w;
  w.ImportWithGenre = true;
  w.Genre = "Soul";
  tvdtest::ScriptedPrompts prompts;
  // No box per failing file: the one box at the end names them, with the
  // reason, in the import log.
  prompts.expect("0" + kAdded);
  ImportAudioTitles(dir, w);
  ASSERT_EQ(prompts.seen().size(), 1);
  EXPECT_TRUE(prompts.texts().first().contains("2 files could not be imported; they are listed in "));
  QFile log(importLogPath());
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  EXPECT_TRUE(QString::fromUtf8(log.readAll()).contains(dir + "/one.mp3\t"));
  EXPECT_EQ(countOf("SELECT COUNT(*) FROM Titles"), 0);
  EXPECT_EQ(w.FilesAdded, 0);
  EXPECT_TRUE(w.NewAdds.isEmpty());
  cnDatabase().close();
}

// Files of deleted titles lie in the music folder's "Deleted Files": an
// import of the music folder, with its sub-folders or of that folder itself,
// never brings them back.
TEST_F(ImportTest, DeletedFilesFolderIsNeverWalked) {
  const QString music = Paths::musicDir();
  mp3At(music + "/Kept/kept.mp3");
  for (const char* name : {"one.mp3", "two.mp3", "deeper/three.mp3"})
    mp3At(music + "/Deleted Files/" + name);
  // Reached through a link too.
  ASSERT_EQ(::symlink(QFile::encodeName(music + "/Deleted Files").constData(),
                      QFile::encodeName(music + "/Kept/via-link").constData()),
            0);
  ImportChoices w;
  w.SearchSubFolders = true;
  import(w, 1, music);
  EXPECT_EQ(w.NewAdds, QStringList{"kept.mp3"});
  EXPECT_EQ(countOf("SELECT COUNT(*) FROM Titles WHERE FileName LIKE '%Deleted Files%'"), 0);
  import(w, 0, music + "/Deleted Files");
  EXPECT_EQ(countOf("SELECT COUNT(*) FROM Titles"), 1);
}

// Nobody sits by an import: a folder of damaged MP3s (cut short, a tag that
// claims more bytes than the file holds, random bytes, an empty file, a rate
// below the lowest) runs to its end without a box per file; the one closing
// message names how many were left out, and the log lists each with its reason.
TEST(ImportUnattended, DamagedFilesRaiseNoBoxAndAreListedAtTheEnd) {
  ingest::freshCatalogue();
  const QString dir = tvdtest::scratchDir("damaged-import");
  const QString good = mp3At(dir + "/Good - Song.mp3");
  QFile in(good);
  ASSERT_TRUE(in.open(QIODevice::ReadOnly));
  const QByteArray audio = in.readAll();
  in.close();
  // Cut short inside the first frames.
  ingest::writeAllText(dir + "/Cut - Short.mp3", audio.left(300));
  // An ID3v2 tag whose size field claims 1051099 bytes, followed by the audio.
  QByteArray lying("ID3\x03\x00\x00", 6);
  const uint32_t claimed = 1051099;
  for (int shift : {21, 14, 7, 0}) lying.append(static_cast<char>((claimed >> shift) & 0x7F));
  lying.append(QByteArray("TIT2\x00\x00\x00\x05\x00\x00Song", 14));
  ingest::writeAllText(dir + "/Lying - Tag.mp3", lying + audio);
  // Random bytes and an empty file.
  const QByteArray noise = tvdtest::noiseBytes(20000);
  ingest::writeAllText(dir + "/Random - Bytes.mp3", noise);
  ingest::writeAllText(dir + "/Empty - File.mp3", QByteArray());
  mp3At(dir + "/Low - Rate.mp3", 96);

  ImportChoices w;
  tvdtest::ScriptedPrompts prompts;
  prompts.allow(" new titles were added.");
  ImportAudioTitles(dir, w);
  // The walk reached every file; one box, at the end, and no question.
  EXPECT_EQ(w.FilesFound, 6);
  ASSERT_EQ(prompts.seen().size(), 1) << prompts.texts().join("|").toStdString();
  const QString said = prompts.texts().first();
  EXPECT_FALSE(said.contains("continue?"));
  EXPECT_TRUE(said.contains("could not be imported")) << qPrintable(said);
  EXPECT_GE(countOf("SELECT COUNT(*) FROM Titles"), 1);

  QFile log(importLogPath());
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  const QString lines = QString::fromUtf8(log.readAll());
  EXPECT_TRUE(lines.contains(dir + "/Random - Bytes.mp3\t")) << qPrintable(lines);
  EXPECT_TRUE(lines.contains(dir + "/Empty - File.mp3\tthe file is empty"));
  EXPECT_TRUE(lines.contains(dir + "/Low - Rate.mp3\tits bit rate is 96 kbit/s, below the 128 kbit/s the catalogue takes"))
      << qPrintable(lines);
  // Whatever was not catalogued is named in the log.
  for (const char* file : {"Cut - Short.mp3", "Lying - Tag.mp3"}) {
    const QString name = QString::fromUtf8(file);
    const bool catalogued = countOf("SELECT COUNT(*) FROM Titles WHERE FileName = '" + dir + "/" + name + "'") == 1;
    EXPECT_TRUE(catalogued || lines.contains(dir + "/" + name + "\t")) << name.toStdString();
  }
  cnDatabase().close();
}
