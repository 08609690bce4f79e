// What other programs wrote into the user's files stays there through every
// write of ours, and our own tag survives their saves: files tagged by mid3v2
// and eyeD3 (ID3v2.4 and 2.3, with and without their TXXX frames, with and
// without padding, our tag after mid3v2 dropped its empty items) go through
// the import, the verification, grid edits, the tempo, a cue slot, the day
// parts, the cue point run, another tagger's save and a new catalogue. The
// frames are counted in the tag's own bytes: mutagen hides frames whose
// value is empty.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringDecoder>
#include <functional>

#include "catalogue/mdlImportAudio.h"
#include "catalogue/mdlTagWriter.h"
#include "catalogue/mdlTitleViews.h"
#include "catalogue/mdlVerify.h"
#include "catalogue/tagformats.h"
#include "catalogue/titlerowsview.h"
#include "ingestfixture.h"
#include "mainwindow/frmMain.h"
#include "platform/db.h"
#include "platform/tags/fileio.h"
#include "platform/tags/tageditor.h"
#include "ripper/rippedtags.h"
#include "ripper/tracklist.h"
#include "startup/mdlDatabase.h"
#include "startup/mdlPublic.h"
#include "support/scriptedprompts.h"
#include "support/testenv.h"

using namespace tvd;

namespace {

QByteArray bytesOf(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeBytes(const QString& path, const QByteArray& b) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(b);
}

// One frame as it stands in the tag.
struct Frame {
  QByteArray id;
  QByteArray bytes;     // header included
  QString description;  // TXXX only
  bool operator==(const Frame& o) const { return id == o.id && bytes == o.bytes; }
};

void PrintTo(const Frame& f, std::ostream* os) {
  *os << f.id.toStdString() << "(" << f.bytes.size() << " bytes";
  if (!f.description.isEmpty()) *os << ", " << f.description.toStdString();
  *os << ")";
}

struct Tag {
  int version = 0;
  QList<Frame> frames;
  qsizetype end = 0;      // first byte after the tag
  qsizetype padding = 0;  // bytes after the last frame
};

uint32_t synchSafe(const char* b) {
  return (uint32_t(uint8_t(b[0])) << 21) | (uint32_t(uint8_t(b[1])) << 14) | (uint32_t(uint8_t(b[2])) << 7) |
         uint32_t(uint8_t(b[3]));
}
uint32_t plain(const char* b) {
  return (uint32_t(uint8_t(b[0])) << 24) | (uint32_t(uint8_t(b[1])) << 16) | (uint32_t(uint8_t(b[2])) << 8) |
         uint32_t(uint8_t(b[3]));
}

// The TXXX description, in the frame's encoding.
QString descriptionOf(const QByteArray& body) {
  if (body.isEmpty()) return QString();
  const char enc = body[0];
  if (enc == 0 || enc == 3) {
    const QByteArray d = body.mid(1, body.indexOf('\0', 1) < 0 ? -1 : body.indexOf('\0', 1) - 1);
    return enc == 0 ? QString::fromLatin1(d) : QString::fromUtf8(d);
  }
  qsizetype i = 1;
  while (i + 1 < body.size() && !(body[i] == 0 && body[i + 1] == 0)) i += 2;
  QStringDecoder dec(enc == 1 ? QStringDecoder::Utf16 : QStringDecoder::Utf16BE);
  return QString(dec.decode(body.mid(1, i - 1)));
}

// The ID3v2 tag at the start of the file, frame by frame.
Tag tagOf(const QByteArray& file) {
  Tag t;
  if (!file.startsWith("ID3") || file.size() < 10) return t;
  t.version = file[3];
  const qsizetype bodyEnd = 10 + synchSafe(file.constData() + 6);
  t.end = bodyEnd + ((t.version == 4 && (file[5] & 0x10)) ? 10 : 0);
  qsizetype pos = 10;
  if (file[5] & 0x40) pos += t.version == 3 ? plain(file.constData() + 10) + 4 : synchSafe(file.constData() + 10);
  while (pos + 10 <= bodyEnd && file[pos] != '\0') {
    const qsizetype size = t.version == 4 ? synchSafe(file.constData() + pos + 4) : plain(file.constData() + pos + 4);
    Frame f{file.mid(pos, 4), file.mid(pos, 10 + size), QString()};
    if (f.id == "TXXX") f.description = descriptionOf(file.mid(pos + 10, size));
    t.frames.append(f);
    pos += 10 + size;
  }
  t.padding = bodyEnd - pos;
  return t;
}

bool isOurDescription(const QString& d) {
  const auto& ours = OwnTag::descriptions();
  return std::find(ours.begin(), ours.end(), d) != ours.end();
}

// Every frame but our items and the shown frames that follow the catalogue.
QList<Frame> foreignFrames(const Tag& t) {
  QList<Frame> out;
  for (const Frame& f : t.frames) {
    if (f.id == "TXXX" && isOurDescription(f.description)) continue;
    if (f.id == "TPE1" || f.id == "TIT2" || f.id == "TBPM") continue;
    out.append(f);
  }
  return out;
}

QStringList ourDescriptions(const Tag& t) {
  QStringList out;
  for (const Frame& f : t.frames)
    if (f.id == "TXXX" && isOurDescription(f.description)) out << f.description;
  return out;
}

// The audio: what stands between the ID3v2 tag and an ID3v1 tag.
QByteArray audioOf(const QByteArray& file) {
  const qsizetype from = tagOf(file).end;
  const bool v1 = file.size() >= 128 && file.right(128).startsWith("TAG");
  return file.mid(from, file.size() - from - (v1 ? 128 : 0));
}

// A tag without its padding: the same frames, the header's size cut to them.
void dropPadding(const QString& path) {
  QByteArray b = bytesOf(path);
  const Tag t = tagOf(b);
  ASSERT_GT(t.padding, 0);
  ASSERT_EQ(b[5] & 0x50, 0);  // no extended header, no footer
  const qsizetype framesEnd = t.end - t.padding;
  b.remove(framesEnd, t.padding);
  const auto size = static_cast<uint32_t>(framesEnd - 10);
  b[6] = char((size >> 21) & 0x7f), b[7] = char((size >> 14) & 0x7f), b[8] = char((size >> 7) & 0x7f),
  b[9] = char(size & 0x7f);
  writeBytes(path, b);
  ASSERT_EQ(tagOf(bytesOf(path)).padding, 0);
}

QString tool(const QString& program, const QStringList& args) { return ingest::toolOutput(program, args); }

// A 1x1 PNG for the pictures.
QString coverPng(const QString& dir) {
  const QString p = dir + "/cover.png";
  writeBytes(p, QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR4nGP4z8AAAAMBAQDJ/pLvAAAAAElFTkSuQmCC"));
  return p;
}

const QString kGain = QStringLiteral("REPLAYGAIN_TRACK_GAIN:-6.20 dB");
const QString kAlbumId = QStringLiteral("MusicBrainz Album Id:0b3ee6f2-1a2b-4c5d-8e9f-001122334455");

void mid3v2Foreign(const QString& p, int n, const QString& png, bool withTxxx) {
  QStringList args = {"-a", QString("Foreign Artist %1").arg(n), "-t", QString("Foreign Title %1").arg(n), "-c",
                      "Desc:A comment of theirs:eng", "-p", png + ":Cover:3:image/png"};
  if (withTxxx) args << "--TXXX" << kGain << "--TXXX" << kAlbumId;
  tool("mid3v2", args << p);
}

void eyeD3Foreign(const QString& p, int n, const QString& png, bool withTxxx) {
  QStringList args = {"--quiet", "--to-v2.3", "-a", QString("Foreign Artist %1").arg(n), "-t",
                      QString("Foreign Title %1").arg(n), "--add-comment", "A comment of theirs:Desc",
                      "--add-image", png + ":FRONT_COVER"};
  if (withTxxx) args << "--user-text-frame" << kGain << "--user-text-frame" << kAlbumId;
  tool("eyeD3", args << p);
}

// Our tag, written by this program, then saved once by mid3v2, which drops
// the items whose value is empty and adds its own frames.
void oursThenMid3v2(const QString& p, int n, bool v23) {
  if (v23) tool("eyeD3", {"--quiet", "--to-v2.3", "-t", QString("Tagged Title %1").arg(n), p});
  OwnTagRow r;
  r.Artist = QString("Our Artist %1").arg(n);
  r.Song = QString("Our Song %1").arg(n);
  r.Version = "Club Mix";
  r.Bpm = 124.5;
  r.Genre = "Disco";
  r.CueStart = 1500;
  r.CueEnd = 200000;
  r.TimesPlayed = 0;
  r.VolumeLevel = 0;
  r.FileName = p;
  r.Dp = {true, false, true, true, false};
  ingest::writeOwnTag(p, r, "700~800@900#1500!200000^YNYYN");
  ASSERT_EQ(ourDescriptions(tagOf(bytesOf(p))).size(), 19);
  tool("mid3v2", {"-A", "Some Album", "--TXXX", kGain, p});
  const QStringList left = ourDescriptions(tagOf(bytesOf(p)));
  // The three empty dates are gone.
  ASSERT_EQ(left.size(), 16) << left.join(", ").toStdString();
}

struct Fixture {
  const char* name;
  std::function<void(const QString& path, int n, const QString& png)> make;
};

const QList<Fixture>& fixtures() {
  static const QList<Fixture> list = {
      {"mid3v2 2.4, their TXXX, COMM, APIC, padding",
       [](const QString& p, int n, const QString& png) { mid3v2Foreign(p, n, png, true); }},
      {"mid3v2 2.4, their TXXX, no padding",
       [](const QString& p, int n, const QString& png) {
         mid3v2Foreign(p, n, png, true);
         dropPadding(p);
       }},
      {"mid3v2 2.4 without TXXX",
       [](const QString& p, int n, const QString& png) { mid3v2Foreign(p, n, png, false); }},
      {"eyeD3 2.3, their TXXX, COMM, APIC, padding",
       [](const QString& p, int n, const QString& png) { eyeD3Foreign(p, n, png, true); }},
      {"eyeD3 2.3, their TXXX, no padding",
       [](const QString& p, int n, const QString& png) {
         eyeD3Foreign(p, n, png, true);
         dropPadding(p);
       }},
      {"eyeD3 2.3 without TXXX",
       [](const QString& p, int n, const QString& png) { eyeD3Foreign(p, n, png, false); }},
      {"our tag after mid3v2 dropped its empty items",
       [](const QString& p, int n, const QString&) { oursThenMid3v2(p, n, false); }},
      {"our tag in 2.3 after mid3v2 dropped its empty items",
       [](const QString& p, int n, const QString&) { oursThenMid3v2(p, n, true); }},
  };
  return list;
}

// The columns a catalogue rebuilt from the files must give back.
const QStringList kColumns = {"Artist",    "Song",      "Version",   "Bpm",  "CueStart", "CueEnd",
                              "CuePoint1", "CuePoint2", "CuePoint3", "Dp01", "Dp02",     "Dp03",
                              "Dp04",      "Dp05",      "Genre"};

QVariantList rowOf(const QString& path) {
  QVariantList out;
  for (const QString& c : kColumns) {
    QVariant v = ingest::column(path, c);
    // "***" in the version item reads back as a single blank.
    if (c == "Version") v = v.toString().trimmed();
    if (c.startsWith("Dp")) v = v.toInt() != 0;
    if (c == "Bpm") v = v.toDouble();
    out << v;
  }
  return out;
}

class ForeignFramesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* t : {"mid3v2", "eyeD3"})
      if (QStandardPaths::findExecutable(t).isEmpty()) GTEST_SKIP() << t << " is not installed";
    ingest::freshCatalogue();
    frmMain::get();
    dir = tvdtest::scratchDir("foreignframes");
    music = dir + "/music";
    png = coverPng(dir);
  }
  void TearDown() override {
    pv().blnBusy = false;
    pv().blnCuePointUtilityOn = false;
    cnDatabase().close();
  }

  void importFolder(int expected, bool withGenre) {
    cnDatabase().exec("INSERT OR IGNORE INTO Genre (GenreName, AP) VALUES ('House', 0)");
    ImportChoices w;
    w.ImportWithGenre = withGenre;
    w.Genre = withGenre ? QStringLiteral("House") : QString();
    tvdtest::ScriptedPrompts prompts;
    prompts.allow(" new titles were added.").allow("Newly added songs").allow("could not be");
    ImportAudioTitles(music, w);
    ASSERT_EQ(w.FilesAdded, expected);
  }

  int64_t idOf(const QString& path) { return ingest::column(path, "ID").toLongLong(); }

  // The file after a road: other programs' frames as they were, the audio
  // as it was, our 19 items whole and in order when `whole`, and every value
  // of our tag as the catalogue holds it.
  void expectKept(const char* road, bool whole = true) {
    for (int n = 0; n < paths.size(); ++n) {
      const QString& p = paths[n];
      SCOPED_TRACE(std::string(road) + ": " + fixtures()[n].name);
      const QByteArray b = bytesOf(p);
      const Tag t = tagOf(b);
      EXPECT_EQ(foreignFrames(t), foreign[n]) << "other programs' frames changed";
      EXPECT_EQ(audioOf(b), audio[n]) << "the audio changed";
      if (whole) {
        EXPECT_EQ(ourDescriptions(t), QStringList(OwnTag::descriptions().begin(), OwnTag::descriptions().end()));
      }
      TagEditor e;
      e.readTags(p);
      const auto own = OwnTag::read(e);
      if (!whole && !own) continue;
      ASSERT_TRUE(own.has_value());
      EXPECT_EQ(own->Artist, ingest::column(p, "Artist").toString());
      EXPECT_EQ(own->Song, ingest::column(p, "Song").toString());
      EXPECT_EQ(own->Version.trimmed(), ingest::column(p, "Version").toString().trimmed());
      EXPECT_DOUBLE_EQ(own->Bpm, ingest::column(p, "Bpm").toDouble());
      if (whole) {
        EXPECT_EQ(own->Genre, ingest::column(p, "Genre").toString());
      }
      EXPECT_EQ(own->CueStart, ingest::column(p, "CueStart").toInt());
      EXPECT_EQ(own->CueEnd, ingest::column(p, "CueEnd").toInt());
      for (int k = 0; k < 5; ++k)
        EXPECT_EQ(own->Dp[static_cast<size_t>(k)], ingest::column(p, QString("Dp0%1").arg(k + 1)).toInt() != 0);
      // The frames other players show follow the catalogue where the file has them.
      if (e.hasFrame("TPE1")) {
        EXPECT_EQ(e.frameText("TPE1"), ingest::column(p, "Artist").toString());
      }
    }
  }

  // Takes the files' other frames and audio as they stand now.
  void baseline() {
    foreign.clear();
    audio.clear();
    for (const QString& p : paths) {
      const QByteArray b = bytesOf(p);
      foreign << foreignFrames(tagOf(b));
      audio << audioOf(b);
    }
  }

  QString dir, music, png;
  QStringList paths;
  QList<QList<Frame>> foreign;
  QList<QByteArray> audio;
};

}  // namespace

TEST_F(ForeignFramesTest, EveryWriteRoadKeepsTheirFramesAndOurNineteen) {
  for (int n = 0; n < fixtures().size(); ++n) {
    const QString p = ingest::mp3At(music + QString("/title %1.mp3").arg(n));
    fixtures()[n].make(p, n, png);
    if (HasFatalFailure()) return;
    paths << p;
  }
  baseline();
  const int count = static_cast<int>(paths.size());
  // Fixtures as their makers meant them.
  EXPECT_EQ(tagOf(bytesOf(paths[0])).version, 4);
  EXPECT_EQ(tagOf(bytesOf(paths[3])).version, 3);
  EXPECT_EQ(foreign[0].size(), 4);  // COMM, APIC, two TXXX
  EXPECT_GT(tagOf(bytesOf(paths[0])).padding, 0);

  // The import: our tag is known in spite of the dropped items and the
  // frames beside it, and the highlighted genre is every title's.
  importFolder(count, true);
  for (int n : {6, 7}) {
    SCOPED_TRACE(fixtures()[n].name);
    EXPECT_EQ(ingest::column(paths[n], "Verified").toInt(), 1);
    EXPECT_EQ(ingest::column(paths[n], "Artist").toString(), QString("Our Artist %1").arg(n));
    EXPECT_EQ(ingest::column(paths[n], "Version").toString(), "Club Mix");
    EXPECT_DOUBLE_EQ(ingest::column(paths[n], "Bpm").toDouble(), 124.5);
    EXPECT_EQ(ingest::column(paths[n], "CuePoint2").toInt(), 800);
    EXPECT_EQ(ingest::column(paths[n], "CuePoint3").toInt(), 900);
    EXPECT_EQ(ingest::column(paths[n], "Dp04").toInt(), 1);
  }
  for (const QString& p : paths) EXPECT_EQ(ingest::column(p, "Genre").toString(), "House");
  expectKept("import", false);

  // The verification writes our tag whole.
  subShowAllTitles();
  {
    tvdtest::ScriptedPrompts prompts;
    subVerifyFiles(false, true);
  }
  expectKept("verification");

  // Grid edits of names, the tempo, the day parts, a cue slot.
  for (int n = 0; n < count; ++n) {
    const QVariant id = QVariant::fromValue<qlonglong>(idOf(paths[n]));
    cnDatabase().exec("UPDATE Titles SET Artist = ?, Song = ? WHERE ID = ?",
                      {QString("Edited Artist %1").arg(n), QString("Edited Song %1").arg(n), id});
    EXPECT_TRUE(writeTitleToFile(id.toLongLong(), kTagNames | kTagMarks));
  }
  expectKept("grid edit");
  for (int n = 0; n < count; ++n) {
    const QVariant id = QVariant::fromValue<qlonglong>(idOf(paths[n]));
    cnDatabase().exec("UPDATE Titles SET Bpm = 123.4 WHERE ID = ?", {id});
    EXPECT_TRUE(writeTitleToFile(id.toLongLong(), kTagTempo));
    cnDatabase().exec("UPDATE Titles SET Dp02 = 1, Dp05 = 0 WHERE ID = ?", {id});
    EXPECT_TRUE(writeTitleToFile(id.toLongLong(), kTagMarks));
    cnDatabase().exec(
        "UPDATE Titles SET CuePoint1 = 1100, CuePoint2 = 2200, CuePoint3 = 3300, CueStart = 4400, CueEnd = 99000 "
        "WHERE ID = ?",
        {id});
    TagEditor v1;
    v1.readV1Tag(paths[n]);
    v1.setComment(CueDataText::shortForm(1100, 2200, 3300, 4400, 99000));
    v1.writeV1Tag(paths[n]);
    EXPECT_TRUE(writeCueMarksToFile(paths[n], 1100, 2200, 3300, 4400, 99000, "test"));
  }
  expectKept("tempo, day parts and cue slot");

  // The cue point run writes our tag whole again.
  pv().blnCuePointUtilityOn = true;
  for (const QString& p : paths) updateID3TagOf(idOf(p));
  pv().blnCuePointUtilityOn = false;
  expectKept("cue point run");
  for (const QString& p : paths) {
    TagEditor e;
    e.readTags(p);
    const auto own = OwnTag::read(e);
    ASSERT_TRUE(own);
    EXPECT_EQ(own->CuePoint1, 1100);
    EXPECT_EQ(own->CuePoint2, 2200);
    EXPECT_EQ(own->CuePoint3, 3300);
    EXPECT_EQ(own->Genre, "House");
  }
  const QMap<QString, QVariantList> first = [&] {
    QMap<QString, QVariantList> m;
    for (const QString& p : paths) m[p] = rowOf(p);
    return m;
  }();

  // Another tagger saves every file once: our empty items go, our tag is
  // still ours, and the next verification puts all 19 back beside theirs.
  for (const QString& p : paths) tool("mid3v2", {"-A", "Saved Once", p});
  for (const QString& p : paths) {
    SCOPED_TRACE(p.toStdString());
    EXPECT_LT(ourDescriptions(tagOf(bytesOf(p))).size(), 19);
    TagEditor e;
    e.readTags(p);
    EXPECT_TRUE(OwnTag::hasMarker(e));
  }
  baseline();
  subShowAllTitles();
  {
    tvdtest::ScriptedPrompts prompts;
    subVerifyFiles(false, true);
  }
  expectKept("verification after mid3v2");

  // A new empty catalogue from the same folder gives every field back, with
  // the genre highlighted and without it.
  for (bool withGenre : {true, false}) {
    SCOPED_TRACE(withGenre ? "genre highlighted" : "no genre highlighted");
    cnDatabase().close();
    ingest::freshCatalogue();
    importFolder(count, withGenre);
    for (const QString& p : paths) EXPECT_EQ(rowOf(p), first[p]) << p.toStdString();
    expectKept("re-import");
  }
}

// A file the writer does not understand (its ID3v2 start damaged) is left
// untouched by every road and named; the import appends no ID3v1 tag to it.
TEST_F(ForeignFramesTest, ADamagedStartIsLeftUntouchedByEveryRoad) {
  const QString p = ingest::mp3At(music + "/damaged.mp3");
  tool("mid3v2", {"-a", "Damaged Artist", "--TXXX", kGain, p});
  QByteArray b = bytesOf(p);
  b[0] = 'M';  // "ID3" flipped to "MD3"
  writeBytes(p, b);

  TagEditor e;
  e.readTags(p);
  e.setComment("1~2@3#4!5^YYYYY");
  try {
    e.writeV1Tag(p);
    ADD_FAILURE() << "the ID3v1 tag was written";
  } catch (const AppError& err) {
    EXPECT_EQ(err.number(), tagio::kTagNotWritten);
    EXPECT_TRUE(err.description().contains("left as it was")) << err.description().toStdString();
  }
  EXPECT_EQ(bytesOf(p), b);

  // The import takes the title from the file name and writes nothing back.
  importFolder(1, true);
  EXPECT_EQ(bytesOf(p), b);
  const int64_t id = idOf(p);
  ASSERT_GT(id, 0);
  // Grid edits, the tempo tools and a cue slot refuse it and say so.
  cnDatabase().exec("UPDATE Titles SET Artist = 'X', Bpm = 120 WHERE ID = ?", {QVariant::fromValue<qlonglong>(id)});
  QString why;
  EXPECT_FALSE(writeTitleToFile(id, kTagAllFields, &why));
  EXPECT_TRUE(why.contains("Not tagged")) << why.toStdString();
  EXPECT_EQ(bytesOf(p), b);
  // The verification lists it, as the cue point run does.
  TagWriter writer;
  QStringList told;
  writer.onNotTagged = [&](const QString& path, const QString&) { told << path; };
  pv().blnBusy = true;
  writer.write(id);
  pv().blnBusy = false;
  pv().blnCuePointUtilityOn = true;
  writer.write(id);
  pv().blnCuePointUtilityOn = false;
  EXPECT_EQ(told, QStringList({p, p}));
  EXPECT_EQ(bytesOf(p), b);
}

// The ripper's 17 items go in beside every frame of another program, and
// a ripped file is not taken for our tag.
TEST_F(ForeignFramesTest, TheRippersItemsKeepTheirFramesAndAreNotOurTag) {
  const QString folder = dir + "/ripped/";
  ripper::TrackList list;
  ripper::TrackRow row;
  row.checked = true;
  row.artist = "Ripped Artist";
  row.title = "Ripped Title";
  row.directory = folder;
  row.dayParts = {"Y", "N", "Y", "N", "N"};
  list.rows.push_back(row);
  const QString p = ripper::outputFileName(list.rows[0], false, false);
  ingest::mp3At(p);
  tool("mid3v2", {"-c", "Desc:Kept:eng", "--TXXX", kGain, p});
  const QByteArray before = bytesOf(p);
  const QList<Frame> theirs = foreignFrames(tagOf(before));

  TagEditor tag;
  ripper::subWriteID3v2Tags(tag, list, false, [](const QString&) {});
  const QByteArray after = bytesOf(p);
  EXPECT_EQ(foreignFrames(tagOf(after)), theirs);
  EXPECT_EQ(audioOf(after), audioOf(before));
  const QStringList all(OwnTag::descriptions().begin(), OwnTag::descriptions().end());
  EXPECT_EQ(ourDescriptions(tagOf(after)), all.mid(0, 17));
  TagEditor back;
  back.readTags(p);
  EXPECT_FALSE(OwnTag::hasMarker(back));
  // Written again (a second run), still 17 and still theirs beside them.
  ripper::subWriteID3v2Tags(tag, list, false, [](const QString&) {});
  EXPECT_EQ(ourDescriptions(tagOf(bytesOf(p))), all.mid(0, 17));
  EXPECT_EQ(foreignFrames(tagOf(bytesOf(p))), theirs);
}
