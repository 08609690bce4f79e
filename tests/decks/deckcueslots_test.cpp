// Cue slots: select, set and reset, with the catalogue row and the file's
// cue text read back; the one reading of the cue text; where playback goes
// on after leaving hold.
#include <QTimer>

#include "../catalogue/ingestfixture.h"
#include "catalogue/tagformats.h"
#include "deckfixture.h"
#include "decks/mdlDecks.h"
#include "platform/tags/tageditor.h"

using namespace tvd;
using namespace decktest;

namespace {

class DeckCueSlotTest : public DeckTest {
 protected:
  int32_t loadTitle(int d, const QString& comment, const TitleSpec& spec = TitleSpec()) {
    file = titleFile(QString("cue%1.mp3").arg(d));
    if (!comment.isEmpty()) ingest::writeV1(file, "abba", "waterloo", "arrival", "1284", comment);
    const int32_t id = addTitle(file, spec);
    subLoadSong(static_cast<int16_t>(d), file, false, id);
    EXPECT_EQ(deck(d).Loaded, kTrue);
    return id;
  }
  QString comment() {
    TagEditor tag;
    tag.readV1Tag(file);
    return tag.comment();
  }
  // Face colours of the five buttons of a deck.
  std::vector<int64_t> faces(int d) {
    std::vector<int64_t> out;
    for (int n = 1; n <= 5; ++n) out.push_back(main().cmdCuePoint(d, n)->BackColor());
    return out;
  }
  QString file;
};

constexpr int64_t kCyan = 0xFFFF00, kRed = 0xC0, kSilver = 0xC0C0C0;

}  // namespace

TEST_F(DeckCueSlotTest, SelectSetAndResetWithTheCatalogueRowAndTheTagReadBack) {
  TitleSpec spec;
  spec.cueStart = 4000;
  spec.cueEnd = 5000;
  const int32_t id = loadTitle(0, "1000~2000@0#4000!5000^YNYNY", spec);
  frmMain& m = main();
  EXPECT_EQ(faces(0), (std::vector<int64_t>{kCyan, kRed, kSilver, kRed, kRed}));
  EXPECT_EQ(m.cmdCuePoint(0, 1)->HighlightColor(), 0xFFFFFF);
  EXPECT_EQ(m.cmdCuePoint(0, 2)->ShadowColor(), 0);

  // A left click selects a slot of the stopped deck and moves the player there.
  m.cmdCuePoint_MouseDown(0, 2, 1);
  EXPECT_EQ(deck(0).SelectedCueSlot, 2);
  EXPECT_EQ(deck(0).CuePos, 2000);
  EXPECT_EQ(player(0).Position(), 2000);
  EXPECT_EQ(faces(0), (std::vector<int64_t>{kRed, kCyan, kSilver, kRed, kRed}));
  // An empty slot moves it to 0.
  m.cmdCuePoint_MouseDown(0, 3, 1);
  EXPECT_EQ(player(0).Position(), 0);
  EXPECT_EQ(deck(0).CuePos, 0);

  // Set: hold and Cue store the held position into the selected slot 3.
  m.cmdPlay_Click(0);
  run(3000);
  m.cmdPlay_Click(0);
  const int32_t mark = deck(0).MarkPos;
  ASSERT_GT(mark, 2000);
  // While playing or held a left click changes nothing.
  m.cmdCuePoint_MouseDown(0, 1, 1);
  EXPECT_EQ(deck(0).SelectedCueSlot, 3);
  m.cmdCue_Click(0);
  run(100);
  EXPECT_EQ(deck(0).CuePoint3, mark);
  EXPECT_EQ(column(id, "CuePoint3").toInt(), mark);
  EXPECT_EQ(comment(), QString("1000~2000@%1#4000!5000^YNYNY").arg(mark));

  // Reset: a right click on slot 2 asks about the selected slot 3.
  m.cmdCue_Click(0);  // paused -> stopped
  run(100);
  prompts->expect("Reset CuePoint 3 to zero?", vbNo);
  m.cmdCuePoint_MouseDown(0, 2, 2);
  EXPECT_EQ(prompts->seen().last().style, vbYesNo | vbQuestion);
  EXPECT_EQ(deck(0).CuePoint3, mark);
  prompts->expect("Reset CuePoint 3 to zero?", vbYes);
  m.cmdCuePoint_MouseDown(0, 2, 2);
  EXPECT_EQ(deck(0).CuePoint3, 0);
  EXPECT_EQ(deck(0).CuePos, 0);
  EXPECT_EQ(player(0).Position(), 0);
  EXPECT_EQ(column(id, "CuePoint3").toInt(), 0);
  EXPECT_EQ(comment(), "1000~2000@0#4000!5000^YNYNY");
  EXPECT_EQ(faces(0), (std::vector<int64_t>{kRed, kRed, kCyan, kRed, kRed}));

  // The AutoPlay start mark's slot is the CueStart column; the reset is not
  // undone by the next load.
  m.cmdCuePoint_MouseDown(0, 4, 1);
  prompts->expect("Reset CuePoint 4 to zero?", vbYes);
  m.cmdCuePoint_MouseDown(0, 4, 2);
  EXPECT_EQ(column(id, "CueStart").toInt(), 0);
  EXPECT_EQ(comment(), "1000~2000@0#0!5000^YNYNY");
  subLoadSong(0, file, false, id);
  EXPECT_EQ(deck(0).CuePoint3, 0);
  EXPECT_EQ(deck(0).CueStart, 0);
  EXPECT_EQ(deck(0).CuePoint1, 1000);
  EXPECT_EQ(prompts->remaining(), 0);
}

TEST_F(DeckCueSlotTest, ResetOfAHeldDeckDoesNotMoveItAndAFileFromDiskKeepsTheCatalogue) {
  const QString disk = titleFile("disk.mp3");
  ingest::writeV1(disk, "a", "b", "", "", "100~200@300#400!500^NNNNN");
  const int32_t other = addTitle(titleFile("other.mp3"), TitleSpec());
  deck(0).TitleID = other;
  subLoadSong(0, disk, true, 0);
  frmMain& m = main();
  m.cmdCuePoint_MouseDown(0, 2, 1);
  m.cmdPlay_Click(0);
  run(1500);
  m.cmdPlay_Click(0);
  ASSERT_EQ(deck(0).Hold, kTrue);
  const std::vector<int64_t> before = faces(0);
  prompts->expect("Reset CuePoint 2 to zero?", vbYes);
  m.cmdCuePoint_MouseDown(0, 5, 2);
  EXPECT_EQ(deck(0).CuePoint2, 0);
  EXPECT_EQ(deck(0).Hold, kTrue);
  EXPECT_EQ(faces(0), before);  // not refreshed until the next selection
  EXPECT_GT(player(0).Position(), 1000);
  TagEditor tag;
  tag.readV1Tag(disk);
  EXPECT_EQ(tag.comment(), "100~0@300#400!500^NNNNN");
  EXPECT_EQ(tag.artist(), "a");
  EXPECT_EQ(column(other, "CuePoint2").toInt(), 0);
  EXPECT_TRUE(column(other, "CuePoint2").isValid());

  // Nothing while the verification works.
  pv().blnBusy = kTrue;
  m.cmdCuePoint_MouseDown(0, 1, 2);
  pv().blnBusy = kFalse;

  // An empty deck asks nothing.
  subUnloadSong(0);
  m.cmdCuePoint_MouseDown(0, 1, 2);
  EXPECT_EQ(prompts->remaining(), 0);
  EXPECT_EQ(prompts->seen().size(), 1);
}

TEST_F(DeckCueSlotTest, ACommentCutShortKeepsItsWholeValuesThroughLoadAndCue) {
  // The 30-byte field cut the text inside CueStart: the three DJ cue points
  // stand whole and must survive a Cue into the end mark (in the file or,
  // where the comment has no room left, in the catalogue).
  const int32_t id = loadTitle(0, "1234567~2345678@3456789#4567");
  EXPECT_EQ(deck(0).CuePoint1, 1234567);
  EXPECT_EQ(deck(0).CuePoint2, 2345678);
  EXPECT_EQ(deck(0).CuePoint3, 3456789);
  EXPECT_EQ(deck(0).CueStart, 0);
  frmMain& m = main();
  m.cmdCuePoint_MouseDown(0, 5, 1);
  m.cmdPlay_Click(0);
  run(1000);
  m.cmdPlay_Click(0);
  const int32_t mark = deck(0).MarkPos;
  m.cmdCue_Click(0);
  run(100);
  EXPECT_EQ(column(id, "CueEnd").toInt(), mark);
  // The comment keeps the new end mark whole; a DJ cue point that no longer
  // fits its 30 bytes is left out there and kept by the catalogue, from
  // which the next load takes it.
  const CueDataText back = CueDataText::parse(comment());
  EXPECT_EQ(back.CueEnd.value_or(-1), mark);
  EXPECT_LE(comment().size(), 30);
  EXPECT_EQ(back.CuePoint1.value_or(-1), 1234567);
  EXPECT_EQ(back.CuePoint2.value_or(-1), 2345678);
  EXPECT_TRUE(back.LeftOut[2]);
  EXPECT_EQ(column(id, "CuePoint3").toInt(), 3456789);
  subUnloadSong(0);
  subLoadSong(0, file, false, id);
  EXPECT_EQ(deck(0).CuePoint1, 1234567);
  EXPECT_EQ(deck(0).CuePoint2, 2345678);
  EXPECT_EQ(deck(0).CuePoint3, 3456789);
}

TEST_F(DeckCueSlotTest, LeavingHoldGoesOnFromTheCuePositionAtOnce) {
  loadTitle(0, "1000~0@0#0!0^");
  frmMain& m = main();
  m.cmdPlay_Click(0);
  run(4000);
  // Held and moved away from the cue position: playback goes on from 1000.
  m.cmdPlay_Click(0);
  m.cmdSeekForward_MouseDown(0, 1);
  ASSERT_NE(deck(0).MarkPos, 1000);
  run(250);  // between monitor ticks
  m.cmdPlay_Click(0);
  EXPECT_EQ(deck(0).Hold, kFalse);
  EXPECT_EQ(deck(0).MarkPos, 1000);
  EXPECT_EQ(player(0).Position(), 1000);
  run(500);
  EXPECT_NEAR(player(0).Position(), 1500, 30);

  // Held at the cue position itself: playback goes on from there too.
  m.cmdCue_Click(0);
  run(100);
  m.cmdPlay_Click(0);
  run(700);
  m.cmdPlay_Click(0);  // hold at about 1700
  run(150);
  m.cmdCue_Click(0);  // the held position becomes the cue position
  run(100);
  const int32_t cue = deck(0).CuePos;
  m.cmdPlay_Click(0);  // resumes from the cue
  run(300);
  m.cmdPlay_Click(0);  // hold
  deck(0).MarkPos = cue;
  run(50);
  m.cmdPlay_Click(0);
  EXPECT_EQ(player(0).Position(), cue);
  run(400);
  EXPECT_NEAR(player(0).Position(), cue + 400, 30);
}
