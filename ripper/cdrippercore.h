#pragma once
// What the CD ripper window does without its widgets: the options, the
// drive list, reading a disc into the track list and the disc lookup. The
// window calls these and shows the results; tests drive them alone.
#include <QObject>
#include <QString>
#include <QStringList>
#include <vector>

#include "platform/cd/cddrive.h"
#include "platform/cddb/cddbclient.h"
#include "ripper/tracklist.h"

namespace tvd::ripper {

// The seven options, in the order of the Options menu.
enum RipperOption : int {
  optSelectAllTracks = 0,
  optAutoGetCDDBInfo = 1,
  optCreateID3Tag = 2,
  optUppercaseTrackInfo = 3,
  optRipToWaveFile = 4,
  optBeginFNameWithNumber = 5,
  optAlwaysOnTop = 6,
};
QString optionKey(int index);
QString optionCaption(int index);
// An option is on when the stored text's number is 1.
bool optionOn(const QString& stored);

// The default output folder (CDRipper/DefaultMp3Dir), ending in "/".
QString defaultMp3Dir();
// The bit rates of the bit-rate list.
const QStringList& bitRates();

class CdRipperCore : public QObject {
  Q_OBJECT
 public:
  explicit CdRipperCore(QObject* parent = nullptr);

  // Options as last loaded.
  bool m_bSelectAllTracks = false;
  bool m_bAutoGetCDDBInfo = false;
  bool m_bCreateID3Tag = false;
  bool m_bUppercaseTrackInfo = false;
  bool m_bFileBeginWithNumber = false;
  bool blnRipToWave = false;
  bool alwaysOnTop = true;
  // Loads the six flags and the "always on top" mark; forces the latter on
  // while the main program runs.
  void loadOptions();
  // Inverts option i in the settings and returns its new state.
  bool toggleOption(int index);
  bool option(int index) const;

  // Drives.
  std::vector<cd::DriveInfo> drives;
  void loadDrives();
  QString driveEntry(int i) const;  // the drive list's text
  int currentDrive() const { return currentDrive_; }
  cd::CdDrive& drive() { return drive_; }

  // Reading the disc of drive i into the track list: false when the drive
  // cannot be selected; `discFound` tells whether a disc was read.
  bool selectDrive(int index);
  bool readDisc(int index, bool* discFound = nullptr);

  TrackList tracks;
  bool DiscNeedsReading = false;

  // Disc lookup.
  bool CDDBBusy = false;
  std::vector<cddb::Album> Albums;
  // The album query: fills Albums and returns true when the album list is
  // to be shown anew (entries in albumEntries()).
  bool subGetCDDBAlbumInfo(bool SecondMode);
  QStringList albumEntries() const;
  // The title copy from album `index` (0-based; -1 none).
  void subGetCDDBTitleInfo(int index);
  // The number of queries sent (the loopback tests count them).
  int queriesSent() const { return queries_; }

 private:
  cddb::QueryResult query(int mode);
  cd::CdDrive drive_;
  int currentDrive_ = -1;
  int queries_ = 0;
};

}  // namespace tvd::ripper
