// Settings store and the number rules every reader of a setting uses.
#include <gtest/gtest.h>

#include <QFile>
#include <sys/stat.h>

#include "platform/paths.h"
#include "platform/settings.h"
#include "platform/textcodec.h"
#include "support/testenv.h"

using namespace tvd;

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override { tvdtest::resetHome(); }
};

TEST_F(SettingsTest, MissingKeyGivesTheReadersDefaultAndWritesNothing) {
  EXPECT_EQ(setting("System", "BufferSize", "8192"), "8192");
  EXPECT_EQ(setting("System", "UserName", "Tarvo Audio Software"), "Tarvo Audio Software");
  EXPECT_FALSE(QFile::exists(settingsFile(kAppTarvoVesk)));
  EXPECT_FALSE(HasSetting(kAppTarvoVesk, "System", "BufferSize"));
}

TEST_F(SettingsTest, KeysAndSectionsMatchWithoutRegardToCase) {
  saveSetting("System", "BufferPreLoad", "1");
  EXPECT_EQ(setting("System", "BufferPreload", "0"), "1");
  EXPECT_EQ(setting("SYSTEM", "bufferpreload", "0"), "1");
  saveSetting("system", "BUFFERPRELOAD", "0");  // the same setting, not a second one
  EXPECT_EQ(setting("System", "BufferPreLoad", "9"), "0");
  saveSetting("System", "TEMP_Path", "/tmp/x/");
  EXPECT_EQ(setting("System", "TEMP_PATH", ""), "/tmp/x/");
}

TEST_F(SettingsTest, MaxRetryNumIsSeenOnlyUnderTarvoPro) {
  SaveSetting(kAppTarvoVesk, "AutoPlay", "MaxRetryNum", "5");
  EXPECT_EQ(GetSetting(kAppTarvoPro, "AutoPlay", "MaxRetryNum", "20"), "20");
  SaveSetting(kAppTarvoPro, "AutoPlay", "MaxRetryNum", "7");
  EXPECT_EQ(GetSetting(kAppTarvoPro, "AutoPlay", "MaxRetryNum", "20"), "7");
}

TEST_F(SettingsTest, TextsSurviveCommasSpacesAndUnicode) {
  for (const QString& v : {QString("Smith, John"), QString("11:00 AM"), QString("Björk / Sigur Rós"), QString(" lead ")}) {
    saveSetting("System", "UserName", v);
    EXPECT_EQ(setting("System", "UserName"), v);
  }
}

// Only a file that is plainly no settings file counts as unreadable: a hand
// edit (comments, blank lines, CR LF, an 8-bit letter) is read as it is.
TEST_F(SettingsTest, OnlyAFileThatIsNoSettingsFileIsUnreadable) {
  struct Case {
    const char* name;
    QByteArray bytes;
    bool unreadable;
  } cases[] = {
      {"none", QByteArray(), false},
      {"empty", "", false},
      {"hand edit", "; venue\r\n\r\n[System]\r\nUserName=Caf\xe9 Nord\r\nLanguage = Spanish\r\n# end", false},
      {"last line without its end", "[System]\nBufferSize=4096", false},
      {"section cut short", "[System]\nBufferSize=4096\n[Auto", true},
      {"key cut short", "[System]\nBufferSize=4096\nSoundCardVol", true},
      {"binary", QByteArray("[System]\nA=1\n\x01\x02\x03", 16), true},
      {"zero bytes inside", QByteArray("[System]\0\nA=1\n", 14), true},
  };
  Paths::ensureDir(Paths::configDir());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QFile::remove(settingsFile(kAppTarvoVesk));
    if (QByteArray(c.name) != "none") {
      QFile f(settingsFile(kAppTarvoVesk));
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(c.bytes);
    }
    EXPECT_EQ(!settingsFileProblem(kAppTarvoVesk).isEmpty(), c.unreadable);
  }
  // Set aside: under a new name beside it, never over another file.
  const QString first = setSettingsFileAside(kAppTarvoVesk);
  ASSERT_FALSE(first.isEmpty());
  EXPECT_FALSE(QFile::exists(settingsFile(kAppTarvoVesk)));
  QFile again(settingsFile(kAppTarvoVesk));
  ASSERT_TRUE(again.open(QIODevice::WriteOnly));
  again.write("junk");
  again.close();
  const QString second = setSettingsFileAside(kAppTarvoVesk);
  EXPECT_NE(second, first);
  EXPECT_TRUE(QFile::exists(first));
  EXPECT_TRUE(QFile::exists(second));
}

TEST(LenientNumber, ReadsTheLeadingNumber) {
  struct Case {
    const char* text;
    double value;
  } cases[] = {{"8192", 8192},  {"  42abc", 42}, {"-3.5x", -3.5}, {"+7", 7},   {"abc", 0},   {"", 0},
               {"1.2.3", 1.2},  {".5", 0.5},     {"12 34", 12},   {"-", 0},    {"3e5", 3},   {"0800", 800}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(lenientNumber(c.text), c.value) << c.text;
}

TEST(LenientNumber, WholeNumbersRoundHalfToEven) {
  struct Case {
    double in;
    int64_t out;
  } cases[] = {{0.5, 0}, {1.5, 2}, {2.5, 2}, {3.5, 4}, {-2.5, -2}, {-3.5, -4}, {2.4999, 2}, {2.5001, 3}};
  for (const auto& c : cases) EXPECT_EQ(roundHalfEven(c.in), c.out) << c.in;
  EXPECT_EQ(lenientWhole("4.5"), 4);
  EXPECT_EQ(lenientWhole("5.5 seconds"), 6);
}

TEST(TextCodec, Cp1252RoundTripAndColourNumbers) {
  const QString s = QString::fromUtf8("Café – “quoted” €5");
  EXPECT_EQ(fromCp1252(toCp1252(s)), s);
  EXPECT_EQ(toCp1252(QString::fromUtf8("€")), QByteArray("\x80"));
  EXPECT_EQ(decodeText(QByteArray("caf\xe9")), QString::fromUtf8("café"));  // not UTF-8: Windows-1252
  EXPECT_EQ(decodeText(QByteArray("caf\xc3\xa9")), QString::fromUtf8("café"));
  const Rgb blue = colourFromNumber(16711680);
  EXPECT_EQ(blue.r, 0);
  EXPECT_EQ(blue.b, 255);
  EXPECT_EQ(colourToNumber(Rgb{0xC0, 0, 0}), 192);
}

// Each write syncs the whole file to the disk: a value stored as it stands
// leaves the file alone (the same file, not a new one put in its place),
// while a changed value, or one only a letter case apart, is written.
TEST_F(SettingsTest, AValueStoredAsItStandsLeavesTheFileAlone) {
  saveSetting("Database", "MDB_Name", "/srv/venue/TaVesk.db");
  const QString file = settingsFile(kAppTarvoVesk);
  auto inode = [&] {
    struct stat st {};
    return ::stat(QFile::encodeName(file).constData(), &st) == 0 ? st.st_ino : ino_t{0};
  };
  const ino_t first = inode();
  ASSERT_NE(first, ino_t{0});
  saveSetting("Database", "MDB_Name", "/srv/venue/TaVesk.db");
  saveSetting("DATABASE", "mdb_name", "/srv/venue/TaVesk.db");
  EXPECT_EQ(inode(), first) << "nothing was written";
  struct Case {
    const char* what;
    const char* value;
  } cases[] = {{"another value", "/srv/other/TaVesk.db"}, {"another letter case", "/srv/other/TAVESK.db"},
               {"empty", ""}, {"back to the first", "/srv/venue/TaVesk.db"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ino_t before = inode();
    saveSetting("Database", "MDB_Name", c.value);
    EXPECT_EQ(setting("Database", "MDB_Name", "none"), c.value);
    EXPECT_NE(inode(), before) << "the file was written";
  }
  // A key first stored with the default's own value is written all the same.
  const ino_t before = inode();
  saveSetting("System", "IsRunning", "0");
  EXPECT_TRUE(HasSetting(kAppTarvoVesk, "System", "IsRunning"));
  EXPECT_NE(inode(), before);
}
