// Every road that writes tags, over damaged and lying files: the MPEG frames
// come out byte for byte, or the file is not touched at all and the refusal
// is logged. A file whose ID3v2 header claims more than the file holds, or
// whose tag is not followed by MPEG frames, is never written.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>
#include <zlib.h>

#include "catalogue/mdlBpmTools.h"
#include "catalogue/mdlTagWriter.h"
#include "catalogue/mdlTitleViews.h"
#include "catalogue/mdlVerify.h"
#include "catalogue/tagformats.h"
#include "catalogue/titledata.h"
#include "catalogue/titlerowsview.h"
#include "decks/mdlDecks.h"
#include "ingestfixture.h"
#include "mainwindow/frmMain.h"
#include "platform/apperror.h"
#include "platform/db.h"
#include "platform/tags/fileio.h"
#include "platform/tags/id3scan.h"
#include "platform/tags/tageditor.h"
#include "ripper/rippedtags.h"
#include "startup/mdlDatabase.h"
#include "startup/mdlPublic.h"
#include "support/scriptedprompts.h"
#include "support/testenv.h"

using namespace tvd;

namespace {

// A file that cannot be opened gives an empty array, the same as an empty file, so the
// catalogue-wide test below checks separately that the path still exists.
QByteArray bytesOf(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Appends four bytes, highest first. A synchsafe number carries seven bits per byte and leaves the
// top bit clear: 590 becomes 00 00 04 4e (4 * 128 + 78), where the plain form is 00 00 02 4e.
void put32(QByteArray& b, unsigned int v, bool synchSafe) {
  for (int i = 3; i >= 0; --i) b.append(static_cast<char>(synchSafe ? (v >> (7 * i)) & 0x7f : (v >> (8 * i)) & 0xff));
}

QByteArray textFrame(const char* id, const QByteArray& text, int major = 3) {
  QByteArray f(id, 4);
  put32(f, static_cast<unsigned int>(text.size() + 1), major >= 4);
  f.append(2, '\0');
  f.append('\0');  // Latin-1
  f.append(text);
  return f;
}

// The size leaves out these ten bytes and is synchsafe in both versions, unlike the frame sizes.
// Callers pass the body's length for an honest tag and a larger number for a lying one.
QByteArray header(int major, int flags, unsigned int size) {
  QByteArray h("ID3", 3);
  h.append(static_cast<char>(major));
  h.append('\0');
  h.append(static_cast<char>(flags));
  put32(h, size, true);
  return h;
}

// A sane ID3v2.3 tag of 600 bytes: two frames and padding.
QByteArray saneTag() {
  QByteArray body = textFrame("TPE1", "Damaged Artist") + textFrame("TIT2", "Damaged Song");
  // The frames take 25 + 23 = 48 bytes, so 542 zeros follow. The damage cases below reckon with
  // the body of 590 that results.
  body.append(590 - body.size(), '\0');
  return header(3, 0, static_cast<unsigned int>(body.size())) + body;
}

QByteArray deflated(long size) {
  const QByteArray plain(static_cast<qsizetype>(size), 'A');
  // compress2 needs room for the worst case and then sets n to the length it really used; the
  // resize drops the unused tail, which would otherwise end up inside the frame.
  uLongf n = compressBound(static_cast<uLong>(plain.size()));
  QByteArray out(static_cast<qsizetype>(n), '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(plain.constData()),
            static_cast<uLong>(plain.size()), 9);
  out.resize(static_cast<qsizetype>(n));
  return out;
}

struct Damage {
  const char* name;
  // Gets the bare MPEG bytes and returns the content of the whole file, so each case decides what
  // stands before and after the audio.
  std::function<QByteArray(const QByteArray& audio)> build;
  // The writers must refuse this file and leave it as it is.
  bool refused;
};

std::vector<Damage> damages() {
  return {
      {"sound file, sane tag", [](const QByteArray& a) { return saneTag() + a; }, false},
      {"size bytes 00 10 09 d1: a tag longer than the file",
       [](const QByteArray& a) {
         QByteArray t = saneTag();
         // The last byte has its top bit set, which a synchsafe number never has. Even with that
         // bit masked off the claim is 16 * 16384 + 9 * 128 + 81 = 263377 bytes, while the body
         // holds 590.
         t[6] = '\x00', t[7] = '\x10', t[8] = '\x09', t[9] = '\xd1';
         return t + a;
       },
       true},
      {"declared end inside the audio",
       [](const QByteArray& a) {
         QByteArray t = saneTag();
         // Claims 590 + 3001 = 3591 bytes, so the tag's declared end lies 3001 bytes into the
         // audio. The body is kept and only the ten header bytes are exchanged.
         const QByteArray h = header(3, 0, static_cast<unsigned int>(t.size() - 10 + 3001));
         return h + t.mid(10) + a;
       },
       true},
      // The claimed end falls on the second MPEG frame: a writer going on
      // there would drop the first (an encoder's info frame).
      {"claimed end = real end + one frame",
       [](const QByteArray& a) {
         const QByteArray t = saneTag();
         const long first = tagio::mpegFrameLength(reinterpret_cast<const unsigned char*>(a.constData()));
         return header(3, 0, static_cast<unsigned int>(t.size() - 10 + first)) + t.mid(10) + a;
       },
       true},
      {"claimed end = real end + 3 bytes",
       [](const QByteArray& a) {
         const QByteArray t = saneTag();
         // Claims 593 bytes for a body of 590, so the declared end falls inside the first MPEG
         // frame, just behind its sync bytes.
         return header(3, 0, static_cast<unsigned int>(t.size() - 10 + 3)) + t.mid(10) + a;
       },
       true},
      {"claimed end = real end + 40 bytes",
       [](const QByteArray& a) {
         const QByteArray t = saneTag();
         return header(3, 0, static_cast<unsigned int>(t.size() - 10 + 40)) + t.mid(10) + a;
       },
       true},
      {"tag without padding, claimed end = real end + one frame",
       [](const QByteArray& a) {
         // Without padding no zeros mark the end of the frames: after the 44 bytes of TPE1 and
         // TIT2 the claimed tag runs straight on into MPEG data.
         const QByteArray body = textFrame("TPE1", "Tight Artist") + textFrame("TIT2", "Tight Song");
         const long first = tagio::mpegFrameLength(reinterpret_cast<const unsigned char*>(a.constData()));
         return header(3, 0, static_cast<unsigned int>(body.size() + first)) + body + a;
       },
       true},
      {"tag cut short, nothing after it", [](const QByteArray&) { return saneTag().left(300); }, true},
      {"tag cut short, then the audio", [](const QByteArray& a) { return saneTag().left(300) + a; }, true},
      {"unsynchronised tag",
       [](const QByteArray& a) {
         // "\xff\x00" in the stored text is how an unsynchronised tag keeps a 0xFF byte.
         QByteArray body = textFrame("TPE1", QByteArray("Un\xff\x00sync", 8)) + textFrame("TIT2", "Song");
         body.append(200, '\0');
         // Flag 0x80 in the tag header says that the tag is unsynchronised. The size is true, so
         // the case counts as odd but writable.
         return header(3, 0x80, static_cast<unsigned int>(body.size())) + body + a;
       },
       false},
      {"ID3v2.4 tag with a footer",
       [](const QByteArray& a) {
         QByteArray body = textFrame("TPE1", "Footer Artist", 4);
         // Flag 0x10 announces a footer. The size covers neither header nor footer: it says 24
         // here, while the tag takes 10 + 24 + 10 = 44 bytes, and the audio begins only after
         // those.
         QByteArray h = header(4, 0x10, static_cast<unsigned int>(body.size()));
         QByteArray footer = h;
         // A footer repeats the header's version, flags and size; only the three letters are
         // turned round.
         footer.replace(0, 3, "3DI");
         return h + body + footer + a;
       },
       false},
      {"footer only, at the end",
       [](const QByteArray& a) {
         QByteArray body = textFrame("TPE1", "Appended", 4);
         QByteArray footer = header(4, 0x10, static_cast<unsigned int>(body.size()));
         footer.replace(0, 3, "3DI");
         // The file starts with MPEG frames and the complete tag, header included, comes after
         // them. A writer that looks only at the start finds no ID3v2 tag here.
         return a + header(4, 0x10, static_cast<unsigned int>(body.size())) + body + footer;
       },
       false},
      {"frame claiming 2 GB",
       [](const QByteArray& a) {
         QByteArray body = textFrame("TPE1", "Huge");
         QByteArray huge("TIT2", 4);
         // The frame claims 2147483632 bytes and holds three. The tag header stays honest (15 + 13
         // + 300 = 328), so the place where the audio starts is still known and the file may be
         // written.
         put32(huge, 0x7ffffff0u, false);
         huge.append(2, '\0');
         huge.append("xyz");
         body += huge;
         body.append(300, '\0');
         return header(3, 0, static_cast<unsigned int>(body.size())) + body + a;
       },
       false},
      {"compressed frame inflating to 64 MB",
       [](const QByteArray& a) {
         const QByteArray z = deflated(64L << 20);
         QByteArray f("TIT2", 4);
         // The four extra bytes are the inflated size, which an ID3v2.3 compressed frame carries
         // between its header and the packed data.
         put32(f, static_cast<unsigned int>(z.size() + 4), false);
         f.append('\0');
         // The second flag byte with 0x80 marks the frame as compressed; the first flag byte stays
         // zero.
         f.append('\x80');
         put32(f, 64u << 20, false);
         f.append(z);
         const QByteArray body = textFrame("TPE1", "Bomb Artist") + f;
         return header(3, 0, static_cast<unsigned int>(body.size())) + body + a;
       },
       false},
      {"zero bytes between tag and audio", [](const QByteArray& a) { return saneTag() + QByteArray(3000, '\0') + a; },
       false},
  };
}

class DamagedTagsTest : public ::testing::Test {
 protected:
  // The trap is set last, so reports collects only what the test itself causes. It keeps the
  // description alone, the part in which the tests look for the file's path.
  void SetUp() override {
    ingest::freshCatalogue();
    dir = tvdtest::scratchDir("damaged-tags");
    audio = bytesOf(ingest::mp3At(dir + "/plain.mp3"));
    ASSERT_EQ(static_cast<unsigned char>(audio[0]), 0xFF);  // frames from the first byte
    setErrorTrap([this](const QString&, const QString&, int32_t, const QString& d) { reports << d; });
  }
  // The trap's lambda holds a pointer to this fixture, so it has to go before the fixture does.
  // The flags live in the shared pv() and would otherwise carry over into the next test.
  void TearDown() override {
    setErrorTrap(nullptr);
    pv().blnBusy = false;
    pv().blnCuePointUtilityOn = false;
    cnDatabase().close();
  }

  // Adds a row for the file and makes it the current one. The view has to be filled again first,
  // because rowOfId can only find the new id in a recordset that contains it. Roads that are
  // handed neither path nor id, such as the grid edit, depend on this position.
  int64_t catalogue(const QString& path) {
    cnDatabase().exec(
        "INSERT INTO Titles (Artist, Song, Bpm, FileName, CueStart, CueEnd, Dp01) VALUES ('A', 'S', 120, ?, 1500, "
        "200000, 1)",
        {path});
    const int64_t id = cnDatabase().lastInsertId();
    subShowAllTitles();
    pv().rsTitles->setAbsolutePosition(pv().rsTitles->rowOfId(id));
    return id;
  }

  QString dir;
  QByteArray audio;
  QStringList reports;
};

// One way in which the program writes a tag. All roads share one signature, so the test can run
// them in a loop; each uses only the arguments it needs.
struct Road {
  const char* name;
  std::function<void(DamagedTagsTest&, const QString& path, int64_t id)> run;
};

std::vector<Road> roads() {
  return {
      {"verification", [](DamagedTagsTest&, const QString&, int64_t) { subVerifyFiles(false, true); }},
      {"grid edit", [](DamagedTagsTest&, const QString&, int64_t) { subUpdateID3Tag(); }},
      {"title tool",
       [](DamagedTagsTest&, const QString&, int64_t id) {
         // The row is changed directly in the database, so the tag to write differs from what the
         // file holds.
         cnDatabase().exec("UPDATE Titles SET Artist = 'Last, First' WHERE ID = ?", {QVariant::fromValue<qlonglong>(id)});
         updateID3TagOf(id);
       }},
      {"cue point utility",
       [](DamagedTagsTest&, const QString&, int64_t) {
         // The same call as the grid edit, but made while the shared flag says that the cue point
         // utility is open.
         pv().blnCuePointUtilityOn = true;
         subUpdateID3Tag();
         pv().blnCuePointUtilityOn = false;
       }},
      {"deck cue slot",
       [](DamagedTagsTest&, const QString& path, int64_t id) {
         // The deck is filled by hand, as no song is really loaded: the path and id tie it to the
         // catalogue row, and slot 1 holds 4321, which differs from the row's CueStart of 1500.
         udtPlayer& p = pv().Player[0];
         p.FilePath = path;
         p.TitleID = static_cast<int32_t>(id);
         p.NotInCatalogue = 0;
         p.SelectedCueSlot = 1;
         p.CuePoint1 = 4321;
         storeSelectedCueSlot(0, "cmdCue_Click");
       }},
      {"tempo tools and cell edits",
       [](DamagedTagsTest&, const QString&, int64_t id) {
         cnDatabase().exec("UPDATE Titles SET Bpm = 128.5 WHERE ID = ?", {QVariant::fromValue<qlonglong>(id)});
         writeTitleToFile(id);
       }},
      {"import write-back",
       [](DamagedTagsTest&, const QString& path, int64_t) {
         TagEditor e;
         // The editor must have read the file before it is handed over, since writeNameBack gets
         // the editor along with the new names.
         e.readTags(path);
         TitleData d;
         d.Artist = "Name";
         d.Song = "Back";
         writeNameBack(e, d, path);
       }},
      {"ripped ID3v1",
       [](DamagedTagsTest&, const QString& path, int64_t) {
         // No readTags here, unlike the ID3v2 road below: this writer is given an editor that has
         // read nothing.
         TagEditor e;
         ripper::TrackRow row;
         row.artist = "Ripped";
         row.title = "Track (Mix)";
         ripper::subWriteID3v1Tag(e, path, row);
       }},
      {"ripped ID3v2",
       [](DamagedTagsTest&, const QString& path, int64_t) {
         TagEditor e;
         e.readTags(path);
         ripper::TrackRow row;
         row.artist = "Ripped";
         row.title = "Track";
         // addUserTextItem takes the value first and the description second, the reverse of the
         // order in which UserTextItem is initialised.
         for (const UserTextItem& it : ripper::rippedItems(row, path, e.album())) e.addUserTextItem(it.value, it.description);
         e.writeV2Tag(path);
       }},
  };
}

}  // namespace

// Crosses 15 kinds of file with 9 roads, 135 cases, each on a freshly written file of its own and
// with a single catalogue row.
TEST_F(DamagedTagsTest, EveryWriterKeepsTheFramesOrLeavesTheFileAlone) {
  int written = 0, refused = 0;
  int caseNo = 0;
  for (const Damage& damage : damages()) {
    for (const Road& road : roads()) {
      SCOPED_TRACE(std::string(road.name) + " over " + damage.name);
      const QString path = QString("%1/case%2.mp3").arg(dir).arg(caseNo++);
      ingest::writeAllText(path, damage.build(audio));
      const QByteArray before = bytesOf(path);
      const int64_t id = catalogue(path);
      reports.clear();
      tvdtest::ScriptedPrompts prompts;  // no road asks anything
      int32_t thrown = 0;
      try {
        road.run(*this, path, id);
      } catch (const AppError& e) {
        // A road may report through the error trap or throw. Both end up in reports, so the checks
        // below need not know which way a road takes.
        thrown = e.number();
        reports << e.description();
      }
      const QByteArray after = bytesOf(path);
      ASSERT_TRUE(QFileInfo::exists(path));
      if (damage.refused) {
        EXPECT_EQ(after, before);
        // Refused, and said so: a log line (or the error itself) names the file.
        EXPECT_TRUE(reports.filter(path).size() > 0) << qPrintable(reports.join("\n"));
        // Not throwing is fine, as some roads only log; but an error that does get out must carry
        // the number for a tag that was not written, not that of some accidental failure.
        if (thrown) {
          EXPECT_EQ(thrown, tagio::kTagNotWritten);
        }
        ++refused;
      } else {
        if (damage.build(audio).contains(audio)) {
          // Searches for the audio as one unbroken run instead of comparing at an offset, because
          // a rewritten tag can change its length and move the frames.
          EXPECT_GE(after.indexOf(audio), 0) << "the audio frames changed";
        }
        // An unchanged file is no failure here; the count makes sure afterwards that the roads did
        // not pass simply by writing nothing.
        if (after != before) ++written;
      }
      // No copy of a rewrite stays behind.
      EXPECT_TRUE(QDir(dir).entryList({"*tvdtag*", ".tvtag*"}, QDir::Files | QDir::Hidden).isEmpty());
      // Leaves the catalogue empty, so the next round's verification does not meet this case's
      // file again.
      cnDatabase().exec("DELETE FROM Titles");
    }
  }
  // Seven acceptable files over nine roads make 63 cases, which leaves room for some that have
  // nothing to change.
  EXPECT_GT(written, 40);  // the sound and the odd-but-understood files were tagged
  // The 8 is the number of entries in damages() marked as refused, giving 72 cases with nine
  // roads. A new refused entry needs this number raised, while a new road is counted by itself.
  EXPECT_EQ(refused, 8 * static_cast<int>(roads().size()));
}

// A compressed frame that would inflate past a sane size is never inflated
// to be written again: it stays in the rewritten tag as it stood, beside
// the new item, and nothing is left out.
TEST_F(DamagedTagsTest, CompressedFrameStaysAsItStood) {
  const QString path = dir + "/bomb.mp3";
  // The case is picked by the start of its name, so renaming it in damages() would leave this test
  // without a file.
  for (const Damage& d : damages())
    if (QString(d.name).startsWith("compressed")) ingest::writeAllText(path, d.build(audio));
  const QByteArray before = bytesOf(path);
  // Cuts out the whole TIT2 frame, from its id to the first audio byte, so header, flags and
  // packed data are all compared later.
  const QByteArray bomb = before.mid(before.indexOf("TIT2"), before.indexOf(audio) - before.indexOf("TIT2"));
  // An empty piece would be found in any file, and the check after the rewrite would then prove
  // nothing.
  ASSERT_GT(bomb.size(), 1000);
  TagEditor e;
  e.readTags(path);
  EXPECT_EQ(e.frameText("TPE1"), "Bomb Artist");
  e.addUserTextItem("v", "d");
  e.writeV2Tag(path);
  EXPECT_TRUE(reports.isEmpty()) << qPrintable(reports.join("\n"));
  const QByteArray after = bytesOf(path);
  EXPECT_GE(after.indexOf(bomb), 0);
  EXPECT_GE(after.indexOf(audio), 0);
  TagEditor back;
  back.readTags(path);
  // Exactly one item, so the rewrite neither lost the new one nor made a second.
  EXPECT_EQ(back.userTextItems(), QList<UserTextItem>({UserTextItem{"d", "v"}}));
}

// An encoder's file as users have it: LAME's info frame first, a tag by
// eyeD3, and the tag's size then claiming one frame more, or a few bytes
// more, than the tag holds. The verification leaves the file untouched and
// lists it; with the true size it tags the file and keeps every frame.
TEST_F(DamagedTagsTest, ALameInfoFrameIsNeverLostToALyingTagSize) {
  const QString wav = dir + "/tone.wav";
  ingest::toolOutput("sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "3", "sine", "440"});
  const QString lame = dir + "/lame.mp3";
  ingest::toolOutput("lame", {"--quiet", "-b", "128", wav, lame});
  const QByteArray encoded = bytesOf(lame);
  // In an MPEG-1 stereo frame the info mark follows 4 header bytes and 32 bytes of side
  // information, hence position 36.
  ASSERT_TRUE(encoded.mid(36, 4) == "Info" || encoded.mid(36, 4) == "Xing");  // the info frame
  const long infoFrame = tagio::mpegFrameLength(reinterpret_cast<const unsigned char*>(encoded.constData()));
  // At 128 kbit/s and 44100 Hz a frame takes 144 * 128000 / 44100, about 417 bytes.
  ASSERT_GT(infoFrame, 400);
  ingest::toolOutput("eyeD3", {"--quiet", "-a", "Lame Artist", "-t", "Lame Song", lame});
  const QByteArray tagged = bytesOf(lame);
  const auto* h = reinterpret_cast<const unsigned char*>(tagged.constData());
  // Puts the synchsafe size together again from four groups of seven bits. The assertion after it
  // proves the result, as the encoder's bytes must start right behind the tag.
  const long body = (h[6] << 21) | (h[7] << 14) | (h[8] << 7) | h[9];
  ASSERT_EQ(tagged.mid(10 + body), encoded);  // the tag's true size
  // Zero is the honest control. One whole frame makes the declared end land on a valid frame, the
  // lie that is hardest to notice; 1, 4 and 100 land inside the info frame.
  for (long extra : {0L, infoFrame, 1L, 4L, 100L}) {
    SCOPED_TRACE(extra);
    const QString path = QString("%1/lame%2.mp3").arg(dir).arg(extra);
    QByteArray bytes = tagged;
    const auto claimed = static_cast<unsigned int>(body + extra);
    // Overwrites only header bytes 6 to 9 in a copy, so tagged stays honest for the next round.
    for (int i = 0; i < 4; ++i) bytes[6 + i] = static_cast<char>((claimed >> (7 * (3 - i))) & 0x7f);
    ingest::writeAllText(path, bytes);
    catalogue(path);
    reports.clear();
    tvdtest::ScriptedPrompts prompts;
    subVerifyFiles(false, true);
    const QByteArray after = bytesOf(path);
    if (extra == 0) {
      EXPECT_NE(after, bytes);  // tagged
      // The last 128 bytes, the length of an ID3v1 tag, are left out of the comparison; the info
      // frame at the start is part of it.
      EXPECT_GE(after.indexOf(encoded.left(encoded.size() - 128)), 0) << "a frame was lost";
    } else {
      EXPECT_EQ(after, bytes);
      EXPECT_FALSE(reports.filter(path).isEmpty()) << qPrintable(reports.join("\n"));
    }
    cnDatabase().exec("DELETE FROM Titles");
  }
}
