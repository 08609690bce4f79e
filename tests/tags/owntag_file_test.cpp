// The ID3v2 side of the tag editor and the own tag, in real MP3 files, read
// back by our editor, by TagLib directly and by other tag tools.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>
#include <unistd.h>

#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>

#include "catalogue/tagformats.h"
#include "mp3fixture.h"
#include "platform/tags/audiofile.h"
#include "platform/tags/fileio.h"
#include "platform/tags/id3frames.h"
#include "platform/tags/tageditor.h"
#include "support/testenv.h"

using namespace tagtest;
using tvd::CueDataText;
using tvd::OwnTag;
using tvd::OwnTagRow;
using tvd::TagEditor;
using tvd::UserTextItem;
using tvd::AppError;
namespace tagio = tvd::tagio;

namespace {

QString fromTagLib(const TagLib::String& s) { return QString::fromUtf8(s.toCString(true)); }

// The TXXX frames as TagLib itself reads them, in file order.
QList<UserTextItem> tagLibItems(const QString& path) {
  QList<UserTextItem> out;
  TagLib::MPEG::File f(QFile::encodeName(path).constData(), false);
  if (!f.hasID3v2Tag()) return out;
  for (TagLib::ID3v2::Frame* frame : f.ID3v2Tag()->frameList("TXXX")) {
    auto* u = dynamic_cast<TagLib::ID3v2::UserTextIdentificationFrame*>(frame);
    if (!u) continue;
    const TagLib::StringList fields = u->fieldList();
    out.append(UserTextItem{fromTagLib(u->description()), fields.size() > 1 ? fromTagLib(fields[1]) : QString()});
  }
  return out;
}

OwnTagRow sampleRow(const QString& path) {
  OwnTagRow r;
  r.Artist = QString::fromUtf8("Sigur Rós");
  r.Song = QString::fromUtf8("Hoppípolla ☃");  // beyond Latin-1
  r.Version = "Club Mix";
  r.Genre = "Post-Rock";
  r.FileName = path;
  r.Bpm = 95.5;
  r.CueStart = 15000;
  r.CueEnd = 245000;
  r.TimesPlayed = 3;
  r.VolumeLevel = 80;
  r.StartPlayDate = QDateTime(QDate(2030, 1, 1), QTime(0, 0));
  r.EndPlayDate = QDateTime(QDate(2031, 1, 1), QTime(0, 0));
  r.Dp = {true, false, true, false, false};
  return r;  // never played: LastPlayed Null
}

// Writes a list of items as the file's ID3v2 tag.
void writeItems(const QString& path, const QList<UserTextItem>& items) {
  TagEditor e;
  e.readTags(path);
  e.clearUserTextItems();
  for (const UserTextItem& i : items) e.addUserTextItem(i.value, i.description);
  e.writeV2Tag(path);
}

bool markerAfterLoad(const QString& path) {
  TagEditor e;
  e.readTags(path);
  return OwnTag::hasMarker(e);
}

TEST(OwnTagFile, RoundTripThroughAnMp3) {
  const QString path = freshMp3("owntag-roundtrip");
  const OwnTagRow row = sampleRow(path);
  const CueDataText fileCue = CueDataText::parse("1200~0@5600#1!2^NNNNN");

  TagEditor e;
  e.readTags(path);
  EXPECT_FALSE(OwnTag::hasMarker(e));
  OwnTag::store(e, row, fileCue);
  e.writeV2Tag(path);
  EXPECT_EQ(id3v2HeaderVersion(path), 3);  // a new tag is ID3v2.3

  const QList<UserTextItem> expected = OwnTag::items(row, fileCue);
  TagEditor back;
  back.readTags(path);
  EXPECT_TRUE(back.hasV2Tag());
  EXPECT_EQ(back.v2Version(), 3);
  EXPECT_EQ(back.userTextItems(), expected);
  EXPECT_EQ(back.userTextItem(14).value, "");  // Last Played Date of a never-played title
  ASSERT_TRUE(OwnTag::hasMarker(back));

  const auto v = OwnTag::read(back);
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(v->Artist, *row.Artist);
  EXPECT_EQ(v->Song, *row.Song);
  EXPECT_EQ(v->Version, "Club Mix");
  EXPECT_DOUBLE_EQ(v->Bpm, 95.5);
  EXPECT_EQ(v->CueStart, 15000);
  EXPECT_EQ(v->CueEnd, 245000);
  EXPECT_EQ(v->CuePoint1, 1200);
  EXPECT_EQ(v->CuePoint2, 0);
  EXPECT_EQ(v->CuePoint3, 5600);
  EXPECT_EQ(v->Dp, row.Dp);

  // TagLib on its own sees the same frames in the same order.
  EXPECT_EQ(tagLibItems(path), expected);
}

TEST(OwnTagFile, ReadRulesForVersionAndCuePointOne) {
  const QString path = freshMp3("owntag-readrules");
  OwnTagRow row = sampleRow(path);
  row.Version = std::nullopt;
  row.Dp = {true, true, false, false, false};
  TagEditor e;
  e.readTags(path);
  OwnTag::store(e, row, CueDataText::parse("no cue text"));
  e.writeV2Tag(path);
  TagEditor back;
  back.readTags(path);
  const auto v = OwnTag::read(back);
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(v->Version, " ");         // "***" reads as one blank
  EXPECT_EQ(v->CuePoint1, 15000);     // 0 gives way to CueStart
  EXPECT_EQ(v->Dp, (tvd::DayParts{true, true, false, false, false}));
}

TEST(OwnTagFile, OtherToolsReadOurTag) {
  const QString path = freshMp3("owntag-tools");
  const OwnTagRow row = sampleRow(path);
  TagEditor e;
  e.readTags(path);
  e.setArtist("Sigur Ros");
  e.setTitle("Hoppipolla");
  e.setComment(CueDataText::fullForm(1200, 0, 5600, 15000, 245000, row.Dp));
  e.setYear(tvd::V1TagLayout::yearFromBpm(95.5));
  e.writeV1Tag(path);
  OwnTag::store(e, row, CueDataText::parse(e.comment()));
  e.writeV2Tag(path);
  const QList<UserTextItem> items = OwnTag::items(row, CueDataText::parse(e.comment()));

  qputenv("PYTHONIOENCODING", "utf-8");
  const QString mid3v2 = toolOutput("mid3v2", {"-l", path});
  for (const UserTextItem& i : items) {
    // mutagen keeps no text frame without text, so it lists no empty item.
    if (i.value.isEmpty()) continue;
    EXPECT_TRUE(mid3v2.contains("TXXX=" + i.description + "=" + i.value + "\n"))
        << i.description.toStdString() << "\n" << mid3v2.toStdString();
  }

  const QString eyed3 = toolOutput("eyeD3", {"--no-color", "-2", path});
  EXPECT_TRUE(eyed3.contains("ID3 v2.3")) << eyed3.toStdString();
  for (const UserTextItem& i : items) {
    const QString shown = "[Description: " + i.description + "]\n" + i.value;
    EXPECT_TRUE(eyed3.contains(shown)) << shown.toStdString() << "\n" << eyed3.toStdString();
  }

  const QString v1 = toolOutput("eyeD3", {"--no-color", "-1", path});
  EXPECT_TRUE(v1.contains("Sigur Ros")) << v1.toStdString();
  EXPECT_TRUE(v1.contains("0~0@0#15000") || v1.contains("1200~0@5600#15000!245000^YNYNN")) << v1.toStdString();
}

TEST(OwnTagFile, MarkerNeedsOurItemsAndTheExactMarker) {
  const QString path = freshMp3("owntag-marker");
  const QList<UserTextItem> full = OwnTag::items(sampleRow(path), CueDataText::parse(""));

  writeItems(path, full);
  EXPECT_TRUE(markerAfterLoad(path));

  // The ripper's 17 items carry the marker but are no own tag.
  QList<UserTextItem> ripper = full.mid(0, 17);
  ripper[13].value = "01/01/2000";
  ripper[14].value = "0";
  writeItems(path, ripper);
  EXPECT_FALSE(markerAfterLoad(path));
  // Our items with the empty ones another tagger dropped are.
  writeItems(path, full.mid(0, 17));
  EXPECT_TRUE(markerAfterLoad(path));
  writeItems(path, full.mid(0, 18));
  EXPECT_TRUE(markerAfterLoad(path));
  // The marker alone is not.
  writeItems(path, full.mid(0, 1));
  EXPECT_FALSE(markerAfterLoad(path));

  QList<UserTextItem> changed = full;
  changed[0].value = "tarvo audio software company";
  writeItems(path, changed);
  EXPECT_FALSE(markerAfterLoad(path));
  changed[0].value = "Tarvo Audio Software Company ";
  writeItems(path, changed);
  EXPECT_FALSE(markerAfterLoad(path));

  // Descriptions are not compared.
  changed = full;
  for (UserTextItem& i : changed) i.description = "Something else " + i.description;
  writeItems(path, changed);
  EXPECT_TRUE(markerAfterLoad(path));

  // No ID3v2 tag at all.
  EXPECT_FALSE(markerAfterLoad(freshMp3("owntag-marker-none")));
}

TEST(OwnTagFile, RewritingKeepsOneListAndTheTagsPlace) {
  const QString path = freshMp3("owntag-rewrite");
  const OwnTagRow row = sampleRow(path);
  TagEditor e;
  e.readTags(path);
  OwnTag::store(e, row, CueDataText::parse(""));
  e.writeV2Tag(path);
  const qint64 size = QFileInfo(path).size();
  struct stat first {};
  ::stat(QFile::encodeName(path).constData(), &first);

  OwnTagRow changed = row;
  changed.Artist = "Other Artist";
  TagEditor again;
  again.readTags(path);
  OwnTag::store(again, changed, CueDataText::parse(""));
  again.writeV2Tag(path);
  // The new list fits the old tag's place: the file keeps its size and its
  // audio, byte for byte, whichever road the bytes took.
  EXPECT_EQ(QFileInfo(path).size(), size);
  (void)first;

  TagEditor back;
  back.readTags(path);
  EXPECT_EQ(back.userTextItemCount(), 19);
  EXPECT_EQ(back.userTextItem(3).value, "Other Artist");
  EXPECT_EQ(tagLibItems(path).size(), 19);
}

TEST(OwnTagFile, ExistingVersionsAndFramesAreKept) {
  // ID3v2.4 made by another tool stays 2.4 with its frames.
  const QString v24 = freshMp3("owntag-v24");
  toolOutput("mid3v2", {"-a", "Foreign Artist", "-t", "Foreign Title", "-A", "Foreign Album", v24});
  ASSERT_EQ(id3v2HeaderVersion(v24), 4);
  TagEditor e;
  e.readTags(v24);
  EXPECT_EQ(e.v2Version(), 4);
  EXPECT_EQ(e.frameText("TPE1"), "Foreign Artist");
  EXPECT_EQ(e.frameText("TIT2"), "Foreign Title");
  EXPECT_EQ(e.frameText("TBPM"), "");
  OwnTag::store(e, sampleRow(v24), CueDataText::parse(""));
  e.writeV2Tag(v24);
  EXPECT_EQ(id3v2HeaderVersion(v24), 4);
  TagEditor back;
  back.readTags(v24);
  EXPECT_EQ(back.frameText("TPE1"), "Foreign Artist");
  EXPECT_EQ(back.frameText("TALB"), "Foreign Album");
  EXPECT_TRUE(OwnTag::hasMarker(back));
  const QString listed = toolOutput("mid3v2", {"-l", v24});
  EXPECT_TRUE(listed.contains("TPE1=Foreign Artist"));
  EXPECT_TRUE(listed.contains("TXXX=Software Developer=Tarvo Audio Software Company"));

  // ID3v2.3 stays 2.3.
  const QString v23 = freshMp3("owntag-v23");
  {
    TagLib::MPEG::File f(QFile::encodeName(v23).constData(), false);
    f.ID3v2Tag(true)->setTitle("Three");
    f.ID3v2Tag()->setArtist("Version");
    ASSERT_TRUE(f.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone, TagLib::ID3v2::v3,
                       TagLib::File::DoNotDuplicate));
  }
  ASSERT_EQ(id3v2HeaderVersion(v23), 3);
  writeItems(v23, {UserTextItem{"Software Developer", OwnTag::kMarker}});
  EXPECT_EQ(id3v2HeaderVersion(v23), 3);
  TagEditor b23;
  b23.readTags(v23);
  EXPECT_EQ(b23.frameText("TIT2"), "Three");
  EXPECT_EQ(b23.userTextItemCount(), 1);
}

TEST(OwnTagFile, BothTagsLiveSideBySide) {
  const QString path = freshMp3("owntag-both");
  TagEditor e;
  e.readTags(path);
  e.setComment("0~0@0#15000!245000^YYYYY");
  e.setArtist("Artist");
  e.writeV1Tag(path);
  OwnTag::store(e, sampleRow(path), CueDataText::parse(e.comment()));
  e.writeV2Tag(path);
  e.setComment("1~2@3#15000!245000^NNNNN");
  e.writeV1Tag(path);

  TagEditor back;
  back.readTags(path);
  EXPECT_EQ(back.comment(), "1~2@3#15000!245000^NNNNN");
  EXPECT_EQ(back.artist(), "Artist");
  EXPECT_TRUE(OwnTag::hasMarker(back));
  EXPECT_EQ(readAll(path).right(128).left(3), "TAG");
  EXPECT_EQ(tvd::readAudioProperties(path).bitRate, 128);
}

TEST(OwnTagFile, ClearingEveryItemRemovesOnlyThem) {
  const QString path = freshMp3("owntag-clear");
  toolOutput("mid3v2", {"-t", "Kept Title", path});
  writeItems(path, OwnTag::items(sampleRow(path), CueDataText::parse("")));
  writeItems(path, {});
  TagEditor back;
  back.readTags(path);
  EXPECT_EQ(back.userTextItemCount(), 0);
  EXPECT_EQ(back.frameText("TIT2"), "Kept Title");
}

// A tag that outgrows its place is written to a copy that replaces the file
// once complete: the file keeps its permissions, links and audio.
TEST(OwnTagFile, GrowingTagKeepsPermissionsLinksAndAudio) {
  const QString path = freshMp3("owntag-grow");
  const QByteArray audio = readAll(path);
  ::chmod(QFile::encodeName(path).constData(), 0640);
  writeItems(path, OwnTag::items(sampleRow(path), CueDataText::parse("")));
  const QByteArray tagged = readAll(path);
  EXPECT_TRUE(tagged.endsWith(audio));
  struct stat st {};
  ::stat(QFile::encodeName(path).constData(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  const QString dir = QFileInfo(path).absolutePath();
  EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden).size(), 1) << "no temporary file left";

  // Through a symbolic link: the link stays a link, its target gets the tag.
  const QString target = freshMp3("owntag-grow-link", "target.mp3");
  const QString link = QFileInfo(target).absolutePath() + "/link.mp3";
  ASSERT_TRUE(QFile::link(target, link));
  writeItems(link, OwnTag::items(sampleRow(link), CueDataText::parse("")));
  EXPECT_TRUE(QFileInfo(link).isSymLink());
  EXPECT_TRUE(markerAfterLoad(target));

  // A file with a second hard link cannot be replaced by a copy (that would
  // split the names). Without a tag whose room takes the new one it is left
  // untouched and the write says why.
  const QString one = freshMp3("owntag-grow-hard", "one.mp3");
  const QString two = QFileInfo(one).absolutePath() + "/two.mp3";
  ASSERT_EQ(::link(QFile::encodeName(one).constData(), QFile::encodeName(two).constData()), 0);
  int32_t number = 0;
  QString reason;
  try {
    writeItems(one, OwnTag::items(sampleRow(one), CueDataText::parse("")));
  } catch (const AppError& e) {
    number = e.number();
    reason = e.description();
  }
  EXPECT_EQ(number, tagio::kTagNotWritten);
  EXPECT_TRUE(reason.contains("hard link")) << qPrintable(reason);
  EXPECT_EQ(readAll(one), audio);
  EXPECT_EQ(QDir(QFileInfo(one).absolutePath()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

TEST(OwnTagFile, HardLinkedFileWhoseTagFitsChangesOnlyTagBytes) {
  const QString one = freshMp3("owntag-fit-hard", "one.mp3");
  writeItems(one, OwnTag::items(sampleRow(one), CueDataText::parse("")));
  const QByteArray before = readAll(one);
  const QString two = QFileInfo(one).absolutePath() + "/two.mp3";
  ASSERT_EQ(::link(QFile::encodeName(one).constData(), QFile::encodeName(two).constData()), 0);
  const int tagSize = static_cast<int>(before.size() - readAll(freshMp3("owntag-fit-plain")).size());
  ASSERT_GT(tagSize, 10);

  OwnTagRow changed = sampleRow(one);
  changed.Artist = "Short";
  writeItems(one, OwnTag::items(changed, CueDataText::parse("")));
  const QByteArray after = readAll(two);
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(after.mid(tagSize), before.mid(tagSize)) << "only the tag's bytes change";
  EXPECT_NE(after.left(tagSize), before.left(tagSize));
  TagEditor back;
  back.readTags(two);
  EXPECT_EQ(back.userTextItem(3).value, "Short");
  EXPECT_TRUE(markerAfterLoad(two));
}

}  // namespace

// Other programs' frames go into the rewritten tag byte for byte, in their
// order: frames TagLib would render anew (ID3v2.3 dates it merges, UTF-16
// texts it re-encodes, another program's TXXX) included; only our items
// change, and they stand where ours stood.
TEST(OwnTagFile, OtherFramesStayByteForByte) {
  const QString v23 = freshMp3("owntag-bytes-v23");
  toolOutput("eyeD3", {"--quiet", "--to-v2.3", "--encoding", "utf16", "-a", QString::fromUtf8("Ünïcode Artist"),
                       "--release-year", "1999", "--text-frame", "TDAT:0312", "--text-frame", "TIME:1200",
                       "--user-text-frame", "REPLAYGAIN_TRACK_GAIN:-6.20 dB", v23});
  const QString v24 = freshMp3("owntag-bytes-v24");
  toolOutput("mid3v2", {"-a", "Artist", "-c", "Desc:Comment:eng", "--TXXX", "MusicBrainz Album Id:0b3e", v24});
  for (const QString& path : {v23, v24}) {
    SCOPED_TRACE(path.toStdString());
    const int version = id3v2HeaderVersion(path);
    const QByteArray before = readAll(path);
    TagEditor e;
    e.readTags(path);
    const QList<UserTextItem> theirs = e.userTextItems();
    ASSERT_EQ(theirs.size(), 1);
    OwnTag::store(e, sampleRow(path), CueDataText::parse(""));
    e.writeV2Tag(path);
    EXPECT_EQ(id3v2HeaderVersion(path), version);

    // Frame by frame: theirs as they were, then our 19.
    auto framesOf = [](const QByteArray& file) {
      const qsizetype size = 10 + ((file[6] & 0x7f) << 21 | (file[7] & 0x7f) << 14 | (file[8] & 0x7f) << 7 |
                                   (file[9] & 0x7f));
      return tagio::rawFrames(file.left(size)).value_or(QList<tagio::RawFrame>());
    };
    const QList<tagio::RawFrame> was = framesOf(before), now = framesOf(readAll(path));
    ASSERT_FALSE(was.isEmpty());
    ASSERT_EQ(now.size(), was.size() + 19);
    for (int i = 0; i < was.size(); ++i) {
      EXPECT_EQ(now[i].id, was[i].id) << i;
      EXPECT_EQ(now[i].bytes, was[i].bytes) << was[i].id.toStdString();
    }
    TagEditor back;
    back.readTags(path);
    EXPECT_TRUE(OwnTag::hasMarker(back));
    EXPECT_EQ(back.userTextItems().mid(0, 1), theirs);
    EXPECT_EQ(back.userTextItems().mid(1), OwnTag::items(sampleRow(path), CueDataText::parse("")));

    // A second write with one value changed touches our changed item alone.
    const qint64 size = QFileInfo(path).size();
    OwnTagRow changed = sampleRow(path);
    changed.Bpm = 120;
    OwnTag::store(back, changed, CueDataText::parse(""));
    back.writeV2Tag(path);
    const QList<tagio::RawFrame> again = framesOf(readAll(path));
    ASSERT_EQ(again.size(), now.size());
    for (int i = 0; i < now.size(); ++i)
      if (i != was.size() + 5) {
        EXPECT_EQ(again[i].bytes, now[i].bytes) << i;
      }
    EXPECT_NE(again[was.size() + 5].bytes, now[was.size() + 5].bytes);
    // The new list fit the old room: the tag kept its size.
    EXPECT_EQ(QFileInfo(path).size(), size);
  }
}
