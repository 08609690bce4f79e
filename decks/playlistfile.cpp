#include "decks/playlistfile.h"

#include <QAbstractItemModel>
#include <QByteArrayView>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/apperror.h"
#include "platform/db.h"
#include "platform/tags/fileio.h"
#include <QFile>
#include "platform/textcodec.h"

namespace tvd {

namespace {

bool asciiDigits(QStringView text, qsizetype least, qsizetype most) {
  if (text.size() < least || text.size() > most) return false;
  for (QChar c : text)
    if (c < u'0' || c > u'9') return false;
  return true;
}

// A whole number field: empty, or digits that fit 32 bits. (Checked by hand:
// a pattern match per field made a long playlist take many seconds.)
bool wholeField(const QString& text) {
  if (text.isEmpty()) return true;
  if (!asciiDigits(text, 1, 10)) return false;
  return text.toLongLong() <= std::numeric_limits<int32_t>::max();
}

// A tempo field: empty, or a plain decimal number (thousands may be grouped
// as the grids show them): 1-7 digits, or 1-3 digits and one or two groups
// of ",ddd"; then maybe "." and 1-15 digits.
bool tempoField(const QString& text) {
  if (text.isEmpty()) return true;
  QStringView whole(text);
  const qsizetype dot = text.indexOf(u'.');
  if (dot >= 0) {
    if (!asciiDigits(whole.mid(dot + 1), 1, 15)) return false;
    whole = whole.left(dot);
  }
  const qsizetype comma = whole.indexOf(u',');
  if (comma < 0) return asciiDigits(whole, 1, 7);
  if (!asciiDigits(whole.left(comma), 1, 3)) return false;
  QStringView groups = whole.mid(comma);
  if (groups.size() != 4 && groups.size() != 8) return false;
  for (qsizetype at = 0; at < groups.size(); at += 4)
    if (groups[at] != u',' || !asciiDigits(groups.mid(at + 1, 3), 3, 3)) return false;
  return true;
}

// The numeric cells of a title line; the tempo loses its grouping commas.
bool validNumbers(WaitlistRow& r) {
  if (!tempoField(r.cells[WaitlistRow::kBpm]) || !wholeField(r.cells[WaitlistRow::kID]) ||
      !wholeField(r.cells[WaitlistRow::kCueStart]) || !wholeField(r.cells[WaitlistRow::kCueEnd]))
    return false;
  r.cells[WaitlistRow::kBpm].remove(QChar(','));
  return true;
}

QString oneLine(QString cell) {
  for (QChar& c : cell)
    if (c == '\t' || c == '\r' || c == '\n') c = ' ';
  return cell;
}

}  // namespace

QString playlistFileName(const QString& chosen) {
  const int slash = static_cast<int>(chosen.lastIndexOf('/'));
  const QString folder = chosen.left(slash + 1);
  QString name = chosen.mid(slash + 1);
  const int dot = static_cast<int>(name.indexOf('.'));
  if (dot >= 0) name.truncate(dot);
  return folder + name + ".plf";
}

QString defaultPlaylistName(const QDateTime& at) { return at.toString(QStringLiteral("yyyyMMdd_HHmm")) + ".plf"; }

void writePlaylistFile(const QString& path, const QVector<WaitlistRow>& rows) {
  const QFileInfo info(path);
  if (info.fileName().isEmpty() || info.fileName() == ".plf" || !info.absoluteDir().exists() ||
      (info.exists() && !info.isFile()))
    throw AppError(err::kBadFileName, "Bad file name or number: " + path);
  QByteArray bytes = QByteArray(kPlaylistHeader) + "\r\n";
  for (const WaitlistRow& row : rows) {
    QStringList cells;
    for (const QString& c : row.cells) cells << oneLine(c);
    bytes += cells.join(QChar('\t')).toUtf8() + "\r\n";
  }
  // Written beside its place and moved in whole: a failed save leaves the
  // old file as it was and no half-written one.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) {
    if (file.error() == QFileDevice::OpenError && info.fileName().size() > 255)
      throw AppError(err::kBadFileName, "Bad file name or number: " + path);
    throw AppError(err::kPermissionDenied, "Permission denied: " + path + " (" + file.errorString() + ")");
  }
  if (file.write(bytes) != bytes.size() || !file.commit())
    throw AppError(tagio::kDiskFull, "The playlist could not be written: " + path + " (" + file.errorString() + ")");
}

bool parsePlaylistLine(const QString& line, WaitlistRow& row) {
  const QStringList fields = line.split(QChar('\t'));
  if (fields.size() < WaitlistRow::kColumns) return false;
  WaitlistRow r;
  for (int i = 0; i < WaitlistRow::kColumns; ++i) r.cells[static_cast<size_t>(i)] = fields[i];
  if (!validNumbers(r)) return false;
  row = r;
  return true;
}

PlaylistRead readPlaylistFile(const QString& path) {
  PlaylistRead result;
  int fd = -1;
  // A folder, pipe or device named like a playlist is no playlist; the file
  // layer below reports those as missing files.
  struct stat pre {};
  if (::stat(QFile::encodeName(path).constData(), &pre) == 0 && !S_ISREG(pre.st_mode)) {
    result.status = PlaylistRead::NotValid;
    return result;
  }
  try {
    fd = tagio::openFile(path, O_RDONLY | O_NONBLOCK);
  } catch (const AppError& e) {
    if (e.number() == tagio::kPathFileAccess) {  // a folder, pipe or device
      result.status = PlaylistRead::NotValid;
      return result;
    }
    throw;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_size > kPlaylistMaxBytes) {
    ::close(fd);
    result.status = PlaylistRead::NotValid;
    return result;
  }
  QByteArray bytes;
  bytes.reserve(static_cast<qsizetype>(st.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int e = errno;
      ::close(fd);
      throw tagio::fileError(path, e);
    }
    if (n == 0) break;
    bytes.append(buffer, n);
    // The file grew while it was read: it is no playlist of ours.
    if (bytes.size() > kPlaylistMaxBytes) {
      ::close(fd);
      result.status = PlaylistRead::NotValid;
      return result;
    }
  }
  ::close(fd);

  // Line by line over the bytes, each field decoded on its own, so that a
  // file of half a million rows reads in well under a second. The file is
  // UTF-8 when all of it is, else Windows-1252 (as decodeText decides).
  const bool utf8 = QByteArrayView(bytes).isValidUtf8();
  const char* data = bytes.constData();
  const qsizetype size = bytes.size();
  qsizetype at = 0;
  if (utf8 && bytes.startsWith("\xEF\xBB\xBF")) at = 3;
  auto decode = [&](qsizetype from, qsizetype n) {
    return utf8 ? QString::fromUtf8(data + from, n) : fromCp1252(QByteArray::fromRawData(data + from, n));
  };
  // The next line: [begin, end), and `at` moved past its CR LF, LF or CR.
  auto nextLine = [&](qsizetype& begin, qsizetype& end) {
    begin = at;
    end = at;
    while (end < size && data[end] != '\n' && data[end] != '\r') ++end;
    at = end;
    if (at < size) at += (data[at] == '\r' && at + 1 < size && data[at + 1] == '\n') ? 2 : 1;
  };

  qsizetype begin = 0, end = 0;
  nextLine(begin, end);
  if (decode(begin, end - begin) != QLatin1String(kPlaylistHeader)) {
    result.status = PlaylistRead::NotValid;
    return result;
  }
  result.rows.reserve(static_cast<qsizetype>(std::count(bytes.cbegin(), bytes.cend(), '\n')));
  for (int lineNo = 2; at < size; ++lineNo) {
    nextLine(begin, end);
    if (end == begin) continue;
    // The line is decoded whole, and its cells share that one text instead
    // of each being a string of its own: one allocation per row, not eight.
    // A cell is a piece of the line ended by the NUL written over the TAB
    // after it, so it is NUL-terminated like any string; changing a cell
    // copies it first, as with any shared string.
    QString line = decode(begin, end - begin);
    QChar* text = line.data();
    QString::DataPointer& shared = line.data_ptr();
    const qsizetype length = line.size();
    WaitlistRow& row = result.rows.emplace_back();
    int field = 0;
    qsizetype from = 0;
    for (qsizetype i = 0; i <= length && field < WaitlistRow::kColumns; ++i) {
      if (i == length || text[i] == u'\t') {
        QString& cell = row.cells[static_cast<size_t>(field++)];
        if (i == from) {
          cell = decode(begin, 0);  // an empty cell, as a string of its own
        } else {
          if (i < length) text[i] = u'\0';
          shared.d_ptr()->ref();
          cell = QString(QString::DataPointer(shared.d_ptr(), reinterpret_cast<char16_t*>(text + from), i - from));
        }
        from = i + 1;
      }
    }
    if (field < WaitlistRow::kColumns || !validNumbers(row)) {
      result.rows.removeLast();
      result.status = PlaylistRead::InvalidEntry;
      result.invalidLine = lineNo;
      return result;
    }
  }
  return result;
}

void resolvePlaylistIds(Database& db, QVector<WaitlistRow>& rows) {
  for (WaitlistRow& row : rows) {
    const QString& id = row.cells[WaitlistRow::kID];
    row.cells[WaitlistRow::kID] =
        formatWaitlistId(resolveTitleId(db, id.isEmpty() ? 0 : id.toLongLong(), row.cells[WaitlistRow::kFileName]));
  }
}

QVector<WaitlistRow> playListRows(const QAbstractItemModel& model, Database& db) {
  QVector<WaitlistRow> out;
  auto cell = [&](int r, int c) { return model.data(model.index(r, c), Qt::DisplayRole).toString(); };
  Statement s = db.prepare(QStringLiteral("SELECT FileName,CueStart,CueEnd,Version FROM Titles WHERE ID = ?"));
  for (int r = model.rowCount() - 1; r >= 0; --r) {
    const QString idText = cell(r, 6);
    const double id = lenientNumber(idText);
    if (!(id >= 1 && id <= std::numeric_limits<int32_t>::max())) continue;  // no title has that ID
    s.reset();
    s.bind(1, QVariant::fromValue<qlonglong>(static_cast<qlonglong>(id)));
    if (!s.next()) continue;
    WaitlistRow row;
    row.cells = {cell(r, 2),  cell(r, 3), cell(r, 4), s.isNull(3) ? QStringLiteral(" ") : s.text(3), idText,
                 s.text(0),   QString::number(s.integer(1)), QString::number(s.integer(2))};
    out << row;
  }
  return out;
}

}  // namespace tvd
