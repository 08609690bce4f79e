#pragma once
// Playlist files (".plf"): a header line, then one title per line in the
// waitlist's eight TAB-separated fields, lines ended by CR LF. Reading,
// writing and the rules for names and rows; nothing here needs a widget.
//
// A playlist file is outside input: it may come from anywhere. Only a
// regular file is read, every number must be a plain number, and a row's ID
// is believed only for the file the catalogue holds under it.
#include <QDateTime>
#include <QString>
#include <QVector>

#include "decks/waitlist.h"

class QAbstractItemModel;

namespace tvd {

class Database;

inline constexpr const char* kPlaylistHeader = "[TARVO VESK PLAYLIST FILE]";
// Larger files are no playlist (a hundred thousand titles take about 20 MB).
inline constexpr qint64 kPlaylistMaxBytes = 64LL * 1024 * 1024;

// The file name a save writes: everything from the first "." of the name
// part on becomes ".plf", or ".plf" is appended; the folder part stays.
QString playlistFileName(const QString& chosen);
// The name a save proposes: yyyyMMdd_HHmm.plf of that moment.
QString defaultPlaylistName(const QDateTime& at);

// Writes the header and the rows as a whole new file (an existing file is
// replaced only once the new one is complete). Tabs and line breaks inside a
// cell become blanks, so every row stays one line of eight fields. Throws
// AppError: 52 for a name that cannot be a file (no name part, a missing
// folder, a folder of that name), other numbers for a failed write.
void writePlaylistFile(const QString& path, const QVector<WaitlistRow>& rows);

struct PlaylistRead {
  enum Status {
    Ok,
    NotValid,      // not a regular file, too large, or a first line that is not the header
    InvalidEntry,  // a title line with fewer than eight fields or a number that is not one
  };
  Status status = Ok;
  // The titles read, up to the first invalid line.
  QVector<WaitlistRow> rows;
  // The line number (from 1) of the invalid line.
  int invalidLine = 0;
};

// Reads a playlist file. Empty lines are skipped; a line's eighth field ends
// at the next TAB. Line ends CR LF, LF or CR; UTF-8, else Windows-1252.
// Throws AppError for a file that cannot be opened (53 missing, 70 denied).
PlaylistRead readPlaylistFile(const QString& path);

// One title line, strictly: at least eight fields; tempo, ID, cue start and
// cue end empty or plain decimal numbers within range. Returns false when
// the line is not a title.
bool parsePlaylistLine(const QString& line, WaitlistRow& row);

// Sets each row's ID to the title the catalogue holds for its file ("000000"
// when it holds none), so a row can never speak for another title.
void resolvePlaylistIds(Database& db, QVector<WaitlistRow>& rows);

// The titles of the current play list grid (columns 2 Artist, 3 Song, 4 Bpm,
// 6 ID), from its last row up to its first, completed from the catalogue;
// titles no longer in the catalogue are left out.
QVector<WaitlistRow> playListRows(const QAbstractItemModel& model, Database& db);

}  // namespace tvd
