#pragma once
// The CD writer's work without windows: the image name rules, the speed list,
// the progress figures, the database snapshot for its backup disc, the
// new-add listing and the filling of the audio backup discs.
#include <QDate>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

namespace tvd::burner {
class DiscWriter;
}

namespace tvd::writer {

// The bytes one backup disc may hold.
inline constexpr int64_t kBackupDiscBytes = 649000000;

// The message for a name that breaks the image's naming rules, or "" when the name passes.
QString nameRuleViolation(const QString& name, bool useJoliet, bool isoLevel1);
// Names longer than Joliet keeps (64 characters).
inline constexpr int kJolietNameMax = 64;

// The speeds offered for a top speed factor (empty for 0 or less).
QList<int> writeSpeedList(int maxSpeed);

// Whole number, a half going to the even neighbour.
int roundHalfEven(double value);
// At least two digits ("0#").
QString twoDigits(int value);

// The volume identifier of an audio backup disc: MMDDYYYY and the disc number, two digits.
QString backupVolumeId(const QDate& startDate, int disc);

// The database file the program uses (Database/MDB_Name).
QString databasePath();

// Writes a consistent copy of the catalogue, named like the database file,
// into `folder`; returns its path ("" and `error` on failure).
QString databaseSnapshot(const QString& folder, QString* error);

// The listing file for a start date: NewAddListing_MMDDYYYY.txt in the documents folder.
QString newAddListingPath(const QDate& startDate);

// The date of the newest title in the catalogue; a null date when there is none.
QDate newestTitleDate();
// The catalogue's file names of titles added on or after the date, in FileName order.
QStringList titlesAddedSince(const QDate& startDate);

// One audio backup run: the titles, the listing and the disc-by-disc fill.
class BackupRun {
 public:
  // The titles of the run (the catalogue's FileName column, in order); rsTemp.
  QStringList rsTemp;
  int position = 0;                  // the current record
  bool blnCancelCDWrite = false;
  int intCurrentDisk = 1;
  double dblDiscs = 0;
  QDate dtmStartDate;
  QString strLastBackupFolder;
  // Titles that are larger than one disc: never written, listed as not backed up.
  QStringList tooLarge;
  // Titles found too large during the current disc fill (for the window's message).
  QStringList skippedThisDisc;

  bool atEnd() const { return position >= rsTemp.size(); }

  // Writes the listing (header, then each existing file) and works out the
  // disc count. `progress` gets the 1-based record position. False and
  // `error` when the file cannot be written.
  bool writeListing(const QString& path, QString* error, const std::function<void(int)>& progress = {});

  // Starts the disc loop from the first title.
  void startDiscs();
  // Fills the writer's image for the current disc, from the current record on.
  void fillDisc(tvd::burner::DiscWriter& writer);
  // The disc was not written: its titles go on the next disc offered.
  void discNotWritten();
  // The disc was written: the next disc gets the next number.
  void discWritten();
  // Titles put on the disc by the last fill.
  int titlesOnDisc() const { return titlesOnDisc_; }
  // Adds to the listing the titles found too large since it was written.
  bool appendNotBackedUp(const QString& path);

 private:
  int titlesOnDisc_ = 0;
  int listedTooLarge_ = 0;
  int discStartPosition_ = 0;
  QString discStartFolder_;
};

// Fills the image of the database backup disc with the snapshot at the root.
bool fillDatabaseDisc(tvd::burner::DiscWriter& writer, const QString& snapshotPath);

// The program folder's update note that goes on every audio disc.
QString dbUpdateFile();

}  // namespace tvd::writer
