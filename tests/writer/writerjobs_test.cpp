// Name rules, error texts, speed list and volume names of the CD writer.
#include <gtest/gtest.h>

#include "platform/burn/discwriter.h"
#include "writer/Globals.h"
#include "writer/writerjobs.h"
#include "writerfixture.h"

using namespace tvd::writer;

namespace {

struct NameCase {
  int length;
  const char* name;  // used when length is 0
  bool joliet, level1;
  const char* message;  // "" when accepted
};

TEST(WriterNameRules, Table) {
  const char* joliet = "Item Name violates Joliet naming rules (64 Char Max).";
  const char* l1 = "Item Name violates ISO9660 Level 1 naming rules (8 + 3 Char Max).";
  const char* l2 = "Item Name violates ISO9660 Level 2 naming rules (31 Char Max).";
  const NameCase cases[] = {
      {0, "", true, false, "Item name cannot be blank."},
      {0, "", false, true, "Item name cannot be blank."},
      {64, nullptr, true, false, ""},
      {65, nullptr, true, false, joliet},
      {65, nullptr, true, true, joliet},          // level rules do not apply with Joliet
      {40, nullptr, true, true, ""},
      {0, "ABCDEFGH.TXT", false, true, ""},
      {0, "ABCDEFGHI.TXT", false, true, l1},
      {0, "ABCDEFGH.TEXT", false, true, l1},
      {0, "ABCDEFGH", false, true, ""},
      {0, "ABCDEFGHI", false, true, l1},
      {0, "A.B.C", false, true, ""},              // the part after the first dot is "B.C"
      {31, nullptr, false, false, ""},
      {32, nullptr, false, false, l2},
  };
  for (const NameCase& c : cases) {
    const QString name = c.name ? QString::fromLatin1(c.name) : QString(c.length, 'x');
    EXPECT_EQ(nameRuleViolation(name, c.joliet, c.level1), QString::fromLatin1(c.message))
        << name.toStdString() << " joliet=" << c.joliet << " level1=" << c.level1;
  }
}

TEST(WriterErrorTexts, WriteErrorClasses) {
  const struct {
    int cls, ext;
    const char* text;
  } cases[] = {
      {0, 0, "The read buffer could not be initialized...check your memory/disc resources."},
      {1, 5, "The write buffer could not be initialized...check your memory/disc resources."},
      {2, 0, "A file error was encountered while writing the disc."},
      {3, 1002, "The drive is not ready (1002)."},
      {3, 1000, "No additional error data was reported (1000)."},
      {3, 1053, "A seek command was interrupted by another command (1053)."},
      {3, 1036, "The disc could not be erased (1036)."},
      {3, 999, " (999)."},
      {3, 1054, " (1054)."},
      {4, 0, "Tracks have been added the disc image...Please add tracks and try again."},
      {5, 0, "Tracks have been added the disc image with an invalid format...Please try again."},
      {6, 0, "Unknown writing error."},
      {-1, 1002, "Unknown writing error."},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Globals::fncWriteErrorText(QString("ignored"), c.cls, c.ext), QString::fromLatin1(c.text))
        << c.cls << "/" << c.ext;
  EXPECT_EQ(Globals::fncWriteErrorText(QString("SCSI sense 5 24 00"), 3, 1051),
            "An unknown device error has occurred (1051).\r\nExtended Error Data - SCSI sense 5 24 00");
}

TEST(WriterErrorTexts, FileErrors) {
  const struct {
    int code;
    const char* text;
  } cases[] = {
      {0, "Error opening file: /m/a.mp3"}, {1, "Error reading file: /m/a.mp3"}, {2, "Error writing file: /m/a.mp3"},
      {4, "Error buffering file: /m/a.mp3"}, {3, "Unknown file error!:"},        {-2, "Unknown file error!:"},
      {5, "Unknown file error!:"},
  };
  for (const auto& c : cases) EXPECT_EQ(Globals::fncFileErrorText(c.code, "/m/a.mp3"), QString::fromLatin1(c.text));
}

TEST(WriterSpeeds, ListFromTopSpeed) {
  EXPECT_EQ(writeSpeedList(48), (QList<int>{48, 44, 40, 36, 32, 28, 24, 20, 16, 12, 8, 4, 2, 1}));
  EXPECT_EQ(writeSpeedList(10), (QList<int>{10, 6, 2, 1}));
  EXPECT_EQ(writeSpeedList(7), (QList<int>{7, 3, 2, 1}));
  EXPECT_EQ(writeSpeedList(5), (QList<int>{5, 1}));
  EXPECT_TRUE(writeSpeedList(0).isEmpty());
  EXPECT_TRUE(writeSpeedList(-3).isEmpty());
}

TEST(WriterFormats, RoundingAndNames) {
  EXPECT_EQ(roundHalfEven(50.0), 50);
  EXPECT_EQ(roundHalfEven(2.5), 2);
  EXPECT_EQ(roundHalfEven(3.5), 4);
  EXPECT_EQ(roundHalfEven(std::numeric_limits<double>::quiet_NaN()), 0);
  EXPECT_EQ(twoDigits(7), "07");
  EXPECT_EQ(twoDigits(100), "100");
  EXPECT_EQ(backupVolumeId(QDate(2005, 1, 7), 3), "0107200503");
  EXPECT_EQ(backupVolumeId(QDate(2004, 12, 25), 12), "1225200412");
  EXPECT_TRUE(newAddListingPath(QDate(2004, 3, 3)).endsWith("/NewAddListing_03032004.txt"));
}

}  // namespace
