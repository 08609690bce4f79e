/*
 * Holds the state behind the ripper window: options mirrored from the settings, the chosen drive,
 * the track list and the albums of the last lookup. Control runs from loading drives to reading a
 * disc, which fills the track list, then to an album query and the copying of one album's titles
 * into that list. Disc reading and queries run through a worker. The lookup spans two calls:
 * CDDBBusy is raised by the album query and, when albums were found, stays up until the title step
 * lowers it.
 */
#include "ripper/cdrippercore.h"

#include "platform/apperror.h"
#include "platform/paths.h"
#include "platform/prompts.h"
#include "platform/settings.h"
#include "ripper/worker.h"

namespace tvd::ripper {

namespace {
// The position is the option's index, shared with kCaptions, the RipperOption values and the
// switches below; a change of order has to be made in all of them.
const char* kKeys[] = {"SelectAllTracks",    "AutoGetCDDBInfo", "CreateID3Tag",         "UppercaseTrackInfo",
                       "RipToWaveFile",      "BeginFNameWithNumber", "AlwaysOnTop"};
const char* kCaptions[] = {"Select All Tracks By Default",       "Get CDDB Info Automatically",
                           "Create ID3 Tag During Extract",      "Make Title and Artist Info Uppercase",
                           "Rip To Wave File Only",              "Start Filename With Track Number",
                           "Keep CD Ripper Window \"Always On Top\""};

// Why the lookup gave no album, and that the names are the user's to enter.
void tellEnterNamesManually(const QString& cause) {
  MsgBox(cause + "\r\r" + "You must enter title and artist information manually.", vbInformation, kCaption);
}
}  // namespace

QString optionKey(int index) { return index >= 0 && index <= 6 ? kKeys[index] : QString(); }
QString optionCaption(int index) { return index >= 0 && index <= 6 ? kCaptions[index] : QString(); }

bool optionOn(const QString& stored) {
  bool ok = false;
  // The text is compared as a number: "1", " 1 " and "1.0" are on, while "True", "2" and an empty
  // text are off.
  const double v = stored.trimmed().toDouble(&ok);
  return ok && v == 1.0;
}

QString defaultMp3Dir() {
  QString d = setting("CDRipper", "DefaultMp3Dir", Paths::musicDir() + "/");
  if (!d.endsWith('/')) d += '/';
  return d;
}

const QStringList& bitRates() {
  // Built on the first call and kept for the rest of the program, so the returned reference stays
  // valid.
  static const QStringList r{"128", "160", "192", "256", "320"};
  return r;
}

CdRipperCore::CdRipperCore(QObject* parent) : QObject(parent) {}

void CdRipperCore::loadOptions() {
  m_bSelectAllTracks = optionOn(setting("CDRipper", kKeys[0], "0"));
  m_bAutoGetCDDBInfo = optionOn(setting("CDRipper", kKeys[1], "0"));
  m_bCreateID3Tag = optionOn(setting("CDRipper", kKeys[2], "0"));
  m_bUppercaseTrackInfo = optionOn(setting("CDRipper", kKeys[3], "0"));
  blnRipToWave = optionOn(setting("CDRipper", kKeys[4], "0"));
  m_bFileBeginWithNumber = optionOn(setting("CDRipper", kKeys[5], "0"));
  alwaysOnTop = optionOn(setting("CDRipper", kKeys[6], "1"));
  // The forced value is also written back, so the stored setting agrees with the flag.
  if (optionOn(setting("System", "IsRunning", "0"))) {
    saveSetting("CDRipper", kKeys[6], "1");
    alwaysOnTop = true;
  }
}

bool CdRipperCore::option(int index) const {
  switch (index) {
    case 0: return m_bSelectAllTracks;
    case 1: return m_bAutoGetCDDBInfo;
    case 2: return m_bCreateID3Tag;
    case 3: return m_bUppercaseTrackInfo;
    case 4: return blnRipToWave;
    case 5: return m_bFileBeginWithNumber;
    case 6: return alwaysOnTop;
    default: return false;
  }
}

bool CdRipperCore::toggleOption(int index) {
  // A bad index gives false, the same answer as an option just switched off.
  if (index < 0 || index > 6) return false;
  const bool on = !option(index);
  saveSetting("CDRipper", kKeys[index], on ? "1" : "0");
  switch (index) {
    case 0: m_bSelectAllTracks = on; break;
    case 1: m_bAutoGetCDDBInfo = on; break;
    case 2: m_bCreateID3Tag = on; break;
    case 3: m_bUppercaseTrackInfo = on; break;
    // This option is read back with all the others, which works because the new value was saved
    // above.
    case 4: loadOptions(); break;
    case 5: m_bFileBeginWithNumber = on; break;
    case 6: alwaysOnTop = on; break;
  }
  return on;
}

void CdRipperCore::loadDrives() { drives = cd::listDrives(); }

QString CdRipperCore::driveEntry(int i) const {
  if (i < 0 || i >= static_cast<int>(drives.size())) return QString();
  const cd::DriveInfo& d = drives[static_cast<size_t>(i)];
  return d.device + ": " + d.vendor + " " + d.product;
}

bool CdRipperCore::selectDrive(int index) {
  if (index < 0 || index >= static_cast<int>(drives.size())) return false;
  if (!drive_.select(drives[static_cast<size_t>(index)])) return false;
  // Set after the drive accepted the selection, so a failed attempt leaves the earlier index in
  // place.
  currentDrive_ = index;
  return true;
}

bool CdRipperCore::readDisc(int index, bool* discFound) {
  if (discFound) *discFound = false;
  const QString folder = defaultMp3Dir();
  // Cleared before the drive is tried, so neither a failed selection nor an empty drive leaves the
  // old disc's tracks on show.
  tracks.clear();
  if (!selectDrive(index)) return false;
  // The table of contents is read on a worker: a real drive may take seconds.
  cd::CdDrive* d = &drive_;
  const bool ready = runOnWorker([d] { return d->readToc(); });
  // A drive without a readable disc is no failure: the result is true, with discFound left false
  // and DiscNeedsReading untouched.
  if (!ready) return true;
  DiscNeedsReading = false;
  tracks.fillFromDisc(drive_.tracks(), folder, m_bUppercaseTrackInfo);
  // As a list view does, the first row starts out selected.
  if (tracks.count() > 0) tracks.selected = 1;
  if (discFound) *discFound = true;
  if (tracks.count() > 0 && m_bSelectAllTracks) tracks.setAllChecked(true);
  return true;
}

cddb::QueryResult CdRipperCore::query(int mode) {
  // Counts queries, not lookups: one that is retried adds two.
  ++queries_;
  const cddb::ServerConfig server = cddb::configFromSettings();
  cddb::Toc toc;
  // Without a ready disc the contents stay empty and the query is still made.
  if (drive_.discReady()) toc = tracks.toc(drive_.leadOut());
  // Server and contents are captured by value, so the worker reads no member of this object.
  return runOnWorker([server, toc, mode] { return cddb::queryDisc(server, toc, mode); });
}

bool CdRipperCore::subGetCDDBAlbumInfo(bool SecondMode) {
  // No selected row means no lookup: CDDBBusy and Albums stay as they are.
  if (tracks.selected == 0) return false;
  CDDBBusy = true;
  // The user's choice decides the first query's mode; the retry below uses mode 2 whatever the
  // first one was.
  cddb::QueryResult r = query(SecondMode ? 2 : 1);
  if (r.error != 0) {
    bool retry = false;
    switch (r.error) {
      case cddb::kNoDisc:
        CDDBBusy = false;  // the lookup is over: the button works again
        return false;
      case cddb::kNoConnection:
        tellEnterNamesManually("Cannot connect to freeDB server!");
        retry = true;
        break;
      case cddb::kNotFound:
        tellEnterNamesManually("Album not found in freeDB database!");
        retry = true;
        break;
      case cddb::kTimeout:
        tellEnterNamesManually("The freeDB server did not answer!");
        retry = true;
        break;
      // Nothing is said yet, since the retry may still succeed; if it ends in a server error too,
      // the message comes then.
      case cddb::kServerError: retry = true; break;
      default:
        // Other errors are reported without a retry, and control goes on to the album assignment
        // below.
        reportError("frmCDRipper", "subGetCDDBAlbumInfo", r.error, r.errorText);
        break;
    }
    if (retry) {
      const int first = r.error;
      r = query(2);
      if (r.error != 0) {
        // A failed retry ends the lookup with the album list as it was; a
        // cause not yet told is told now, so the lookup never ends in silence.
        if (r.error == cddb::kTimeout && first != cddb::kTimeout)
          tellEnterNamesManually("The freeDB server did not answer!");
        else if (r.error == cddb::kServerError)
          tellEnterNamesManually("The freeDB server's answer could not be used (" + r.errorText + ")!");
        CDDBBusy = false;
        return false;
      }
    }
  }
  Albums = std::move(r.albums);
  // With no album there will be no title to copy, so the lookup ends here instead of in
  // subGetCDDBTitleInfo().
  if (Albums.empty()) CDDBBusy = false;
  return true;
}

QStringList CdRipperCore::albumEntries() const {
  QStringList out;
  for (const cddb::Album& a : Albums) out << a.title + " (Genre: " + a.genre + ")";
  return out;
}

void CdRipperCore::subGetCDDBTitleInfo(int index) {
  if (tracks.selected == 0) return;
  // With a row selected, an index outside the list, such as -1, copies nothing but still ends the
  // lookup below.
  if (index >= 0 && index < static_cast<int>(Albums.size()))
    step("frmCDRipper", "subGetCDDBTitleInfo",
         [&] { tracks.copyAlbum(Albums[static_cast<size_t>(index)], m_bUppercaseTrackInfo); });
  CDDBBusy = false;
}

}  // namespace tvd::ripper
