// The tag editor's ID3v1 codec, its errors and the audio file services.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <taglib/id3v1tag.h>
#include <taglib/mpegfile.h>

#include "mp3fixture.h"
#include "platform/apperror.h"
#include "platform/tags/audiofile.h"
#include "platform/tags/tageditor.h"
#include "support/testenv.h"

using namespace tagtest;
using tvd::AppError;
using tvd::TagEditor;

namespace {

// The char pointer belongs to s, so it is copied into a QString before the call returns. The
// argument true asks TagLib for UTF-8, which fromUtf8 expects.
QString fromTagLib(const TagLib::String& s) { return QString::fromUtf8(s.toCString(true)); }

// Turns an expected AppError into its number. 0 means that f threw nothing, so a test waiting for
// 53 also fails when the call quietly succeeds. Exceptions of other types pass through and fail
// the test.
template <class F>
int32_t errorNumberOf(F&& f) {
  try {
    f();
  } catch (const AppError& e) {
    return e.number();
  }
  return 0;
}

TEST(TagEditorV1, WindowsCharactersRoundTripByteExact) {
  const QString path = freshMp3("v1-cp1252");
  const qint64 size = QFileInfo(path).size();
  TagEditor e;
  e.readTags(path);
  EXPECT_FALSE(e.hasV2Tag());
  EXPECT_EQ(e.title(), "");
  EXPECT_EQ(e.genre(), TagEditor::kNoGenre);

  e.setTitle(QString::fromUtf8("Café “Noir” – Mix…"));
  e.setArtist(QString::fromUtf8("Sigur Rós €uro"));
  e.setAlbum(QString::fromUtf8("Ünïcödé Ålbum"));
  // V1TagLayout stores a tempo times ten here, so 955 stands for 95.5. A three-digit year must
  // therefore survive in the four-byte field.
  e.setYear("955");
  e.setComment("0~0@0#15000!245000^YNYNN");
  e.setGenre(17);
  e.writeV1Tag(path);

  EXPECT_EQ(QFileInfo(path).size(), size + 128);
  const QByteArray block = lastBlock(path);
  ASSERT_TRUE(block.startsWith("TAG"));
  // These 18 characters take one byte each in Windows-1252, and NULs fill the other 12 of the 30.
  // The quotes, the dash and the ellipsis (0x93, 0x94, 0x96, 0x85) have no Latin-1 code.
  EXPECT_EQ(block.mid(3, 30), QByteArray("Caf\xe9 \x93Noir\x94 \x96 Mix\x85").leftJustified(30, '\0'));
  EXPECT_EQ(block.mid(33, 30), QByteArray("Sigur R\xf3s \x80uro").leftJustified(30, '\0'));
  // The explicit length 4 keeps the closing NUL in the expected bytes; without it the array would
  // end after "955".
  EXPECT_EQ(block.mid(93, 4), QByteArray("955\0", 4));
  EXPECT_EQ(block.mid(97, 30), QByteArray("0~0@0#15000!245000^YNYNN").leftJustified(30, '\0'));
  EXPECT_EQ(static_cast<unsigned char>(block[127]), 17);

  // A second editor has none of the values set above, so what it returns must come from the file.
  TagEditor back;
  back.readV1Tag(path);
  EXPECT_EQ(back.title(), QString::fromUtf8("Café “Noir” – Mix…"));
  EXPECT_EQ(back.artist(), QString::fromUtf8("Sigur Rós €uro"));
  EXPECT_EQ(back.album(), QString::fromUtf8("Ünïcödé Ålbum"));
  EXPECT_EQ(back.year(), "955");
  EXPECT_EQ(back.comment(), "0~0@0#15000!245000^YNYNN");
  EXPECT_EQ(back.genre(), 17);

  // TagLib reads the same fields (its ID3v1 reader is Latin-1, so compare
  // the fields whose characters Latin-1 and Windows-1252 share).
  TagLib::MPEG::File f(QFile::encodeName(path).constData(), false);
  ASSERT_TRUE(f.hasID3v1Tag());
  EXPECT_EQ(fromTagLib(f.ID3v1Tag()->album()), QString::fromUtf8("Ünïcödé Ålbum"));
  EXPECT_EQ(fromTagLib(f.ID3v1Tag()->comment()), "0~0@0#15000!245000^YNYNN");
  EXPECT_EQ(f.ID3v1Tag()->year(), 955u);
  EXPECT_EQ(f.ID3v1Tag()->genreNumber(), 17u);
}

TEST(TagEditorV1, OverwritesItsTagInPlaceAndKeepsUnsetFields) {
  const QString path = freshMp3("v1-inplace");
  const qint64 size = QFileInfo(path).size();
  TagEditor e;
  e.readV1Tag(path);
  e.setArtist("Artist");
  e.setTitle("Song");
  e.setYear("1285");
  e.setGenre(99);
  e.writeV1Tag(path);

  // A later writer changes the comment only; the other fields stay.
  TagEditor w;
  w.readV1Tag(path);
  // Only the comment is set here. Artist, title, year 1285 and genre 99 must come through from the
  // stored tag.
  w.setComment("1~2@3#4!5^");
  w.writeV1Tag(path);
  EXPECT_EQ(QFileInfo(path).size(), size + 128);
  // Together with the size check this rules out a second block behind the first, which would give
  // a count of 2.
  EXPECT_EQ(readAll(path).count("TAG"), 1);

  TagEditor r;
  r.readV1Tag(path);
  EXPECT_EQ(r.artist(), "Artist");
  EXPECT_EQ(r.title(), "Song");
  EXPECT_EQ(r.year(), "1285");
  EXPECT_EQ(r.genre(), 99);
  EXPECT_EQ(r.comment(), "1~2@3#4!5^");
}

TEST(TagEditorV1, TrackNumberOfOtherWritersKeptWhileTheCommentLeavesRoom) {
  const QString path = freshMp3("v1-track");
  {
    // The inner scope destroys f, and so closes the file, before the editor opens the same path.
    // The argument false skips reading the audio properties.
    TagLib::MPEG::File f(QFile::encodeName(path).constData(), false);
    TagLib::ID3v1::Tag* t = f.ID3v1Tag(true);
    t->setTitle("Old Title");
    t->setTrack(7);
    t->setYear(1999);
    t->setGenre("Dance");
    // Saves the ID3v1 tag alone: StripNone leaves other tags in place and DoNotDuplicate copies no
    // fields between tag versions.
    ASSERT_TRUE(f.save(TagLib::MPEG::File::ID3v1, TagLib::File::StripNone, TagLib::ID3v2::v3,
                       TagLib::File::DoNotDuplicate));
  }
  TagEditor e;
  e.readV1Tag(path);
  EXPECT_EQ(e.title(), "Old Title");
  EXPECT_EQ(e.year(), "1999");
  const int dance = e.genre();
  // This text takes 24 bytes. ID3v1.1 keeps the track in the last byte of the comment field after
  // a zero byte, so a comment of up to 28 bytes leaves the 7 intact.
  e.setComment("0~0@0#15000!245000^YYYYY");
  e.writeV1Tag(path);
  {
    TagLib::MPEG::File f(QFile::encodeName(path).constData(), false);
    EXPECT_EQ(f.ID3v1Tag()->track(), 7u);
    EXPECT_EQ(f.ID3v1Tag()->year(), 1999u);
    EXPECT_EQ(fromTagLib(f.ID3v1Tag()->genre()), "Dance");
    EXPECT_EQ(fromTagLib(f.ID3v1Tag()->comment()), "0~0@0#15000!245000^YYYYY");
  }
  // A comment of the full 30 bytes takes the track byte's place.
  const QString thirty = "1234567~2345678@3456789#456789";
  // Here 8 + 8 + 8 + 6 characters fill the field, and the final 9 lands where track 7 stood.
  e.setComment(thirty);
  e.writeV1Tag(path);
  TagEditor r;
  r.readV1Tag(path);
  EXPECT_EQ(r.comment(), thirty);
  EXPECT_EQ(r.genre(), dance);
}

TEST(TagEditorV1, LongTextsAreCutToTheirFields) {
  const QString path = freshMp3("v1-cut");
  TagEditor e;
  e.readV1Tag(path);
  // The text has 45 characters. Its first 30 end inside the fourth number, at "456789", so neither
  // the "!" nor anything behind it is stored.
  const QString comment = "1234567~2345678@3456789#4567890!5678901^YYYYY";
  e.setComment(comment);
  e.setTitle(QString(35, 'T'));
  e.setYear("12345");
  e.writeV1Tag(path);
  EXPECT_EQ(e.comment(), comment.left(30));  // the editor holds what the file holds
  TagEditor r;
  r.readV1Tag(path);
  EXPECT_EQ(r.comment(), comment.left(30));
  EXPECT_EQ(r.title(), QString(30, 'T'));
  EXPECT_EQ(r.year(), "1234");
}

TEST(TagEditorV1, BlankPaddedFieldsOfOtherWriters) {
  const QString path = freshMp3("v1-blanks");
  QByteArray block("TAG");
  block += QByteArray("Song ").leftJustified(30, '\0');  // NUL-padded: the blank is part of the text
  block += QByteArray("Artist").leftJustified(30, ' ');   // blank-padded
  block += QByteArray(30, ' ');
  block += QByteArray("    ");
  block += QByteArray("Comment").leftJustified(30, ' ');
  block += char(12);
  // 3 + 30 + 30 + 30 + 4 + 30 + 1 = 128. A miscounted field would shift every later offset, so the
  // test stops here.
  ASSERT_EQ(block.size(), 128);
  writeAll(path, readAll(path) + block);
  TagEditor e;
  e.readV1Tag(path);
  // Blanks count as padding only when they run to the end of the field. "Song " is followed by
  // NULs and keeps its blank, while the 24 blanks after "Artist" are dropped and a field of blanks
  // alone reads as empty.
  EXPECT_EQ(e.title(), "Song ");
  EXPECT_EQ(e.artist(), "Artist");
  EXPECT_EQ(e.album(), "");
  EXPECT_EQ(e.year(), "");
  EXPECT_EQ(e.comment(), "Comment");
  EXPECT_EQ(e.genre(), 12);
}

TEST(TagEditorErrors, MissingFileIsErrorFiftyThreeEverywhere) {
  const QString path = tvdtest::scratchDir("missing") + "/gone.mp3";
  TagEditor e;
  EXPECT_EQ(errorNumberOf([&] { e.readTags(path); }), 53);
  EXPECT_EQ(errorNumberOf([&] { e.readV1Tag(path); }), 53);
  // The same editor goes on after its reads have failed; a write must report the missing file too
  // and not create it.
  EXPECT_EQ(errorNumberOf([&] { e.writeV1Tag(path); }), 53);
  EXPECT_EQ(errorNumberOf([&] { e.writeV2Tag(path); }), 53);
  EXPECT_EQ(errorNumberOf([&] { tvd::readAudioProperties(path); }), 53);
  EXPECT_EQ(errorNumberOf([&] { tvd::setAttributesNormal(path); }), 53);
  EXPECT_FALSE(QFile::exists(path));  // nothing was created
  try {
    e.readTags(path);
  } catch (const AppError& err) {
    // The checks above already prove that readTags throws, so this block looks only at the
    // message, which has to name the file.
    EXPECT_TRUE(err.description().contains(path));
  }
}

TEST(TagEditorErrors, FolderAndNonAudioFilesFailCleanly) {
  const QString dir = tvdtest::scratchDir("not-audio");
  TagEditor e;
  // For a folder only the failure is fixed, not its number.
  EXPECT_NE(errorNumberOf([&] { e.readTags(dir); }), 0);
  EXPECT_NE(errorNumberOf([&] { e.writeV1Tag(dir); }), 0);
  EXPECT_NE(errorNumberOf([&] { e.writeV2Tag(dir); }), 0);

  const QString text = dir + "/notes.mp3";
  // 61 bytes repeated 40 times make 2440, so the file is much longer than a 128-byte tag block and
  // is not rejected for being short.
  writeAll(text, QByteArray("This is not an MP3 file, only a text with a misleading name.\n").repeated(40));
  // A file without tags is no error for the editor: the fields are simply empty. Only measuring
  // the audio fails, with kCorruptAudio.
  e.readTags(text);
  EXPECT_FALSE(e.hasV2Tag());
  EXPECT_EQ(e.comment(), "");
  EXPECT_EQ(errorNumberOf([&] { tvd::readAudioProperties(text); }), tvd::err::kCorruptAudio);
  // Without any items both 1 and 0 are out of range, and each gives error 9.
  EXPECT_EQ(errorNumberOf([&] { e.userTextItem(1); }), 9);
  EXPECT_EQ(errorNumberOf([&] { e.userTextItem(0); }), 9);
}

TEST(AudioFile, BitRateAndLengthOfAnMp3) {
  const QString path = freshMp3("audio-props");
  const tvd::AudioProperties p = tvd::readAudioProperties(path);
  EXPECT_EQ(p.bitRate, 128);
  EXPECT_NEAR(static_cast<double>(p.lengthMs), 1000.0, 80.0);

  // Tags do not change what is measured.
  TagEditor e;
  e.readTags(path);
  e.setComment("0~0@0#0!0^");
  e.writeV1Tag(path);
  // The value comes first and the description second, the reverse of the order in UserTextItem's
  // braces.
  e.addUserTextItem("value", "description");
  e.writeV2Tag(path);
  const tvd::AudioProperties q = tvd::readAudioProperties(path);
  EXPECT_EQ(q.bitRate, p.bitRate);
  // The tolerance is tighter than the 80 ms above because two measurements of the same audio are
  // compared, not one with a nominal second.
  EXPECT_NEAR(static_cast<double>(q.lengthMs), static_cast<double>(p.lengthMs), 30.0);
}

// Runs body where file permissions bind: as root, in a child process that
// has become the unprivileged user "nobody".
int runUnprivileged(const std::function<int()>& body) {
  // Root passes over the permission bits, so only root needs the child. Any other user runs body
  // in this process.
  if (::geteuid() != 0) return body();
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The group has to change first: once the user id is given up, the process may no longer
    // change its group.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(99);
    // Failed expectations in a child do not reach the parent's test result, so body reports
    // through its return code. 97 means that it threw and 99 that the user could not be changed;
    // body's own codes must stay clear of these.
    int rc = 98;
    try {
      rc = body();
    } catch (...) {
      rc = 97;
    }
    ::_exit(rc);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child ended by a signal has no exit code and gives -1, which no caller takes for success.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(TagEditorErrors, ReadOnlyFileMadeWritableByNormalAttributes) {
  const QString path = freshMp3("read-only");
  QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
  tvd::setAttributesNormal(path);
  // The bit itself is checked because root could write below even without it.
  EXPECT_TRUE(QFile::permissions(path) & QFile::WriteOwner);
  EXPECT_TRUE(QFile::permissions(path) & QFile::ReadOther);  // other bits untouched
  EXPECT_FALSE(QFile::permissions(path) & QFile::WriteOther);
  TagEditor e;
  e.readTags(path);
  e.setComment("0~0@0#0!0^YYYYY");
  EXPECT_NO_THROW(e.writeV1Tag(path));
  e.addUserTextItem("v", "d");
  EXPECT_NO_THROW(e.writeV2Tag(path));
}

TEST(TagEditorErrors, FileThatStaysUnwritableIsErrorSeventyAndUntouched) {
  // A folder every user may enter, holding a read-only file of another owner
  // when the tests run as root.
  char templ[] = "/tmp/tvdtags-ro-XXXXXX";
  // mkdtemp replaces the X characters in place, so templ must be a writable array. It creates the
  // folder with mode 0700, which is why the mode is widened before another user enters.
  ASSERT_NE(::mkdtemp(templ), nullptr);
  const QString dir = QString::fromLocal8Bit(templ);
  ::chmod(templ, 0755);
  const QString path = dir + "/locked.mp3";
  ASSERT_TRUE(QFile::copy(freshMp3("read-only-src"), path));
  ::chmod(QFile::encodeName(path).constData(), 0444);
  const QByteArray before = readAll(path);

  const int rc = runUnprivileged([&]() -> int {
    TagEditor e;
    e.readTags(path);  // reading is allowed
    e.setComment("0~0@0#0!0^YYYYY");
    e.addUserTextItem("Tarvo Audio Software Company", "Software Developer");
    // Each step returns its own code, so a failing rc names the step. The third is skipped when
    // the user running body owns the file, since an owner may change the permissions.
    if (errorNumberOf([&] { e.writeV1Tag(path); }) != 70) return 1;
    if (errorNumberOf([&] { e.writeV2Tag(path); }) != 70) return 2;
    // Only the owner may change the permissions.
    if (QFileInfo(path).ownerId() != ::geteuid() &&
        errorNumberOf([&] { tvd::setAttributesNormal(path); }) != 70)
      return 3;
    return 0;
  });
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(readAll(path), before);
  QDir(dir).removeRecursively();
}

// Runs body in a child process that may not make files larger than limit
// bytes, so a write fails partway as on a full disk.
int runWithFileSizeLimit(rlim_t limit, const std::function<int()>& body) {
  // A lowered hard limit cannot be raised again without privilege, so it is set in a child and the
  // later tests keep theirs.
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // With SIGXFSZ ignored, a write beyond the limit returns an error. By default the signal would
    // end the child before body could see the failure.
    const rlimit rl{limit, limit};
    if (::setrlimit(RLIMIT_FSIZE, &rl) != 0) ::_exit(99);
    int rc = 98;
    try {
      rc = body();
    } catch (...) {
      rc = 97;
    }
    ::_exit(rc);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(TagEditorErrors, WriteFailingPartwayLeavesTheFileAsItWas) {
  const QString path = freshMp3("half-write");
  const QByteArray before = readAll(path);
  // The limit leaves room for 64 of the 128 bytes of an ID3v1 block, so the append starts and then
  // fails. The partial bytes must be gone again afterwards.
  const int rc = runWithFileSizeLimit(static_cast<rlim_t>(before.size()) + 64, [&]() -> int {
    TagEditor e;
    e.readTags(path);
    e.setComment("0~0@0#15000!245000^YYYYY");
    if (errorNumberOf([&] { e.writeV1Tag(path); }) != 61) return 1;  // only half the block fits
    // The 2000 characters alone exceed the 64 spare bytes, so the file with its new tag cannot
    // fit.
    e.addUserTextItem(QString(2000, 'x'), "Long");
    if (errorNumberOf([&] { e.writeV2Tag(path); }) != 61) return 2;  // the copy cannot be completed
    return 0;
  });
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(readAll(path), before);
  // Hidden files are listed as well, so a leftover with a dot name would count. The one entry is
  // the MP3 itself.
  EXPECT_EQ(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files | QDir::Hidden).size(), 1)
      << "no temporary file left";
}

// A rewrite right after a read reuses that read only while the file is
// unchanged: bytes another program wrote in between (same size) are kept,
// through both writers.
TEST(TagEditorV2, BytesWrittenBetweenReadAndRewriteAreKept) {
  // The first run goes through writeV2Tag, the second through writeTags and a commit.
  for (const bool batched : {false, true}) {
    SCOPED_TRACE(batched);
    const QString path = freshMp3(batched ? "reread-batch" : "reread");
    QByteArray bytes = readAll(path);
    TagEditor e;
    e.readTags(path);
    e.addUserTextItem("value", "Item");
    // Another program changes a byte of the audio's last frame in place.
    const qsizetype at = bytes.size() - 200;
    // An XOR with a nonzero value changes the byte whatever it was. The array is changed along
    // with the file and serves as the expected content below.
    bytes[at] = static_cast<char>(bytes[at] ^ 0x5a);
    {
      QFile f(path);
      // ReadWrite keeps the existing content, whereas WriteOnly alone would truncate the file. The
      // scope closes f, so the byte is in the file before the rewrite.
      ASSERT_TRUE(f.open(QIODevice::ReadWrite));
      ASSERT_TRUE(f.seek(at));
      ASSERT_EQ(f.write(bytes.constData() + at, 1), 1);
    }
    if (batched) {
      tvd::TagWriteBatch batch;
      e.writeTags(path, batch);
      ASSERT_TRUE(batch.commit().isEmpty());
    } else {
      e.writeV2Tag(path);
    }
    // The new tag stands before the same audio, the changed byte with it
    // (both tags at once also append an ID3v1 tag).
    QByteArray now = readAll(path);
    if (batched) now.chop(128);
    ASSERT_GT(now.size(), bytes.size());
    // Compares the last 200 bytes, which begin with the changed one. The audio has moved back
    // behind the new tag, so it is matched from the end.
    EXPECT_TRUE(now.endsWith(bytes.right(bytes.size() - at))) << "the other program's byte was lost";
  }
}

}  // namespace
