/*
 * Splits a date-selected list of catalogue titles over backup discs, and also copies the catalogue
 * database and checks image names and write speeds. A run starts with rsTemp and dtmStartDate set;
 * writeListing then records the existing files and estimates the discs, and startDiscs rewinds to
 * the first title. For each disc, fillDisc moves position forward, and discWritten or
 * discNotWritten then settles whether that progress stands. Titles found too large collect in
 * tooLarge, which the listing, the fill and appendNotBackedUp share.
 */
#include "writer/writerjobs.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <cmath>

#include "platform/apperror.h"
#include "platform/burn/discwriter.h"
#include "platform/catalogueconnection.h"
#include "platform/paths.h"
#include "platform/settings.h"

namespace tvd::writer {

namespace {
const char* const kTooLargeHeading = "The Following Titles Are Larger Than One CD And Were Not Backed Up:";
}

// Joliet is tested first, so isoLevel1 matters only without it. Level 1 splits at the first dot:
// "README.TXT" (6 + 3) passes, "INDEX.HTML" (5 + 4) fails.
QString nameRuleViolation(const QString& name, bool useJoliet, bool isoLevel1) {
  if (name.isEmpty()) return "Item name cannot be blank.";
  if (useJoliet) {
    if (name.size() > kJolietNameMax) return "Item Name violates Joliet naming rules (64 Char Max).";
    return {};
  }
  if (isoLevel1) {
    const int dot = name.indexOf('.');
    const QString base = dot < 0 ? name : name.left(dot);
    const QString ext = dot < 0 ? QString() : name.mid(dot + 1);
    if (base.size() > 8 || ext.size() > 3) return "Item Name violates ISO9660 Level 1 naming rules (8 + 3 Char Max).";
    return {};
  }
  if (name.size() > 31) return "Item Name violates ISO9660 Level 2 naming rules (31 Char Max).";
  return {};
}

// 2.5 gives 2 and 3.5 gives 4. Infinity and NaN become 0 because converting them to int is
// undefined.
int roundHalfEven(double value) {
  if (!std::isfinite(value)) return 0;
  return static_cast<int>(std::nearbyint(value));  // the default rounding mode is to nearest, ties to even
}

QString twoDigits(int value) { return value >= 0 && value < 10 ? "0" + QString::number(value) : QString::number(value); }

QList<int> writeSpeedList(int maxSpeed) {
  QList<int> speeds;
  int s = maxSpeed;
  if (s <= 0) return speeds;
  do {
    speeds.append(s);
    // Steps down by 4, then halves below 5: 10 gives 10, 6, 2, 1. The loop ends because half of 1
    // is 0.5, which rounds to the even 0.
    s = s < 5 ? roundHalfEven(s / 2.0) : s - 4;
  } while (s > 0);
  return speeds;
}

// 5 March 2024, disc 2, gives "0305202402".
QString backupVolumeId(const QDate& startDate, int disc) {
  return twoDigits(startDate.month()) + twoDigits(startDate.day()) + QString::number(startDate.year()) +
         twoDigits(disc);
}

QString databasePath() { return setting("Database", "MDB_Name", Paths::defaultDatabase()); }

QString databaseSnapshot(const QString& folder, QString* error) {
  const QString source = databasePath();
  const QString target = Paths::join(folder, QFileInfo(source).fileName());
  try {
    if (!Paths::ensureDir(folder)) throw AppError(err::kPathNotFound, "Path not found: " + folder);
    QFile::remove(target);
    Database& live = catalogueConnection();
    // When the program already has this database open, the copy is made through that connection;
    // otherwise a second one is opened just for the copy.
    if (live.isOpen() && QFileInfo(live.path()) == QFileInfo(source)) {
      live.backupTo(target);
    } else {
      if (!QFileInfo(source).isFile()) throw AppError(err::kFileNotFound, "File not found: " + source);
      Database db;
      db.open(source);
      db.backupTo(target);
    }
    return target;
  } catch (const AppError& e) {
    // A failed backup may leave a partial file, which must not be taken for a usable snapshot.
    QFile::remove(target);
    if (error) *error = e.description();
    return {};
  }
}

QString newAddListingPath(const QDate& d) {
  return Paths::join(Paths::documentsDir(),
                     "NewAddListing_" + twoDigits(d.month()) + twoDigits(d.day()) + QString::number(d.year()) + ".txt");
}

QDate newestTitleDate() {
  const QVariant v = catalogueConnection().scalar("SELECT MAX(InsertedDate) AS MaxDate FROM Titles");
  if (v.isNull()) return {};
  const QString text = v.toString();
  QDate d = QDate::fromString(text.left(10), "yyyy-MM-dd");
  return d;
}

QStringList titlesAddedSince(const QDate& startDate) {
  QStringList names;
  Statement st = catalogueConnection().prepare(
      "SELECT FileName FROM Titles WHERE InsertedDate >= ? ORDER BY FileName");
  // The bound is midnight at the start of the day, so titles added during the start date itself
  // are included.
  st.bind(1, startDate.toString("yyyy-MM-dd") + " 00:00:00");
  while (st.next()) names.append(st.text(0));
  return names;
}

QString dbUpdateFile() { return Paths::join(Paths::dataDir(), "DBUpdate.txt"); }

bool BackupRun::writeListing(const QString& path, QString* error, const std::function<void(int)>& progress) {
  Paths::ensureDir(QFileInfo(path).absolutePath());
  // QSaveFile replaces the target only on commit, so a failed write leaves an earlier listing as
  // it was.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) {
    if (error) *error = file.errorString();
    return false;
  }
  auto line = [&](const QString& text) { file.write((text + "\r\n").toUtf8()); };
  line("Tarvo Audio Pro Newly Added Titles Listing");
  line("New Add Date: " + dtmStartDate.toString("M/d/yyyy"));
  line("");
  line("(Print This Report In Landscape Mode)");
  line("");
  line("The Following Titles Need To Be Copied To CD For Distribution:");
  line(QString(62, '-'));
  line("");
  int64_t total = 0;
  tooLarge.clear();
  for (int i = 0; i < rsTemp.size(); ++i) {
    const QFileInfo fi(rsTemp[i]);
    if (fi.isFile()) {
      line(rsTemp[i]);
      // A title larger than one disc can never be written; it does not count.
      if (fi.size() > kBackupDiscBytes) tooLarge.append(rsTemp[i]);
      else total += fi.size();
    }
    if (progress) progress(i + 1);
  }
  if (!tooLarge.isEmpty()) {
    line("");
    line(kTooLargeHeading);
    for (const QString& f : tooLarge) line(f);
  }
  if (!file.commit()) {
    if (error) *error = file.errorString();
    return false;
  }
  // Rounds up: 1,300,000,000 bytes need 3 discs, since two hold 1,298,000,000. This is an estimate
  // by size alone; fillDisc also ends a disc at a folder change, so the run can take more.
  dblDiscs = static_cast<double>((total + kBackupDiscBytes - 1) / kBackupDiscBytes);
  listedTooLarge_ = tooLarge.size();
  return true;
}

bool BackupRun::appendNotBackedUp(const QString& path) {
  // listedTooLarge_ counts the entries already in the file, so repeated calls add only new ones,
  // and the heading is written only if none were listed before.
  if (tooLarge.size() <= listedTooLarge_) return true;
  QFile file(path);
  if (!file.open(QIODevice::Append)) return false;
  auto line = [&](const QString& text) { file.write((text + "\r\n").toUtf8()); };
  if (listedTooLarge_ == 0) {
    line("");
    line(kTooLargeHeading);
  }
  for (int i = listedTooLarge_; i < tooLarge.size(); ++i) line(tooLarge[i]);
  listedTooLarge_ = tooLarge.size();
  return file.flush();
}

void BackupRun::startDiscs() {
  blnCancelCDWrite = false;
  intCurrentDisk = 1;
  strLastBackupFolder.clear();
  position = 0;
}

void BackupRun::fillDisc(tvd::burner::DiscWriter& writer) {
  skippedThisDisc.clear();
  // Saved so that discNotWritten can rewind to where this disc began.
  discStartPosition_ = position;
  discStartFolder_ = strLastBackupFolder;
  const QString update = dbUpdateFile();
  if (QFileInfo(update).isFile()) writer.AddFile("DBUpdate.txt", update);
  int titles = 0;
  // Measuring the image lays the whole tree out; it is done only once a safe
  // upper bound (each file in whole blocks plus a block for its directory
  // records) could pass the limit, so the decisions are those of measuring
  // after every title.
  int64_t bound = tvd::burner::DiscWriter::BlocksToBytes(writer.ImageSizeBlocks(), 1);
  while (!atEnd()) {
    const QString file = rsTemp[position];
    const QFileInfo fi(file);
    if (!fi.isFile()) {
      ++position;
      continue;
    }
    if (tooLarge.contains(file)) {
      skippedThisDisc.append(file);
      ++position;
      continue;
    }
    const QString folder = fi.path();
    if (strLastBackupFolder.isEmpty()) strLastBackupFolder = folder;
    // The new folder is remembered before leaving the loop and position stays put, so the next
    // disc opens with this title and its folder already matches.
    if (folder != strLastBackupFolder) {
      strLastBackupFolder = folder;
      // One disc holds one folder; a disc that has no title yet takes the new one.
      if (titles > 0) break;
    }
    const QString imagePath = "\\" + fi.fileName();
    if (!writer.AddFile(imagePath, file)) {
      ++position;  // unreadable now: passed over like a missing file
      continue;
    }
    // A 5000-byte file counts as three 2048-byte blocks plus one, 8192 bytes.
    bound += (fi.size() + 2047) / 2048 * 2048 + 2048;
    // Passing the limit may only mean the estimate ran high, so the real size replaces it and
    // decides.
    if (bound > kBackupDiscBytes) bound = tvd::burner::DiscWriter::BlocksToBytes(writer.ImageSizeBlocks(), 1);
    if (bound > kBackupDiscBytes) {
      writer.RemoveItem(imagePath);
      bound = tvd::burner::DiscWriter::BlocksToBytes(writer.ImageSizeBlocks(), 1);
      // Without this case the title would stay at position and every later disc would stop on it
      // with nothing added.
      if (titles == 0) {
        // It does not fit even on an empty disc: it never will.
        tooLarge.append(file);
        skippedThisDisc.append(file);
        ++position;
        continue;
      }
      // Position still points at the removed title, so it goes first on the next disc.
      break;
    }
    ++titles;
    ++position;
  }
  titlesOnDisc_ = titles;
}

// intCurrentDisk is unchanged, so the retry keeps the same number. Entries in tooLarge also stay,
// and the refill skips them without measuring again.
void BackupRun::discNotWritten() {
  position = discStartPosition_;
  strLastBackupFolder = discStartFolder_;
}

// Position needs no change here, as fillDisc has already moved it past this disc's titles.
void BackupRun::discWritten() { ++intCurrentDisk; }

bool fillDatabaseDisc(tvd::burner::DiscWriter& writer, const QString& snapshotPath) {
  return writer.AddFile("\\" + QFileInfo(snapshotPath).fileName(), snapshotPath);
}

}  // namespace tvd::writer
