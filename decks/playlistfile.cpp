#include "decks/playlistfile.h"

#include <QAbstractItemModel>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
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

// A whole number field: empty, or digits that fit 32 bits.
bool wholeField(const QString& text) {
  if (text.isEmpty()) return true;
  static const QRegularExpression re(QStringLiteral("^[0-9]{1,10}$"));
  if (!re.match(text).hasMatch()) return false;
  return text.toLongLong() <= std::numeric_limits<int32_t>::max();
}

// A tempo field: empty, or a plain decimal number (thousands may be grouped
// as the grids show them).
bool tempoField(const QString& text) {
  if (text.isEmpty()) return true;
  static const QRegularExpression re(QStringLiteral("^([0-9]{1,7}|[0-9]{1,3}(,[0-9]{3}){1,2})(\\.[0-9]{1,15})?$"));
  return re.match(text).hasMatch();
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
  if (!tempoField(r.cells[WaitlistRow::kBpm]) || !wholeField(r.cells[WaitlistRow::kID]) ||
      !wholeField(r.cells[WaitlistRow::kCueStart]) || !wholeField(r.cells[WaitlistRow::kCueEnd]))
    return false;
  r.cells[WaitlistRow::kBpm].remove(QChar(','));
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

  QString text = decodeText(bytes);
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(QChar('\r'), QChar('\n'));
  const QStringList lines = text.split(QChar('\n'));
  if (lines.isEmpty() || lines.first() != QLatin1String(kPlaylistHeader)) {
    result.status = PlaylistRead::NotValid;
    return result;
  }
  for (int i = 1; i < lines.size(); ++i) {
    if (lines[i].isEmpty()) continue;
    WaitlistRow row;
    if (!parsePlaylistLine(lines[i], row)) {
      result.status = PlaylistRead::InvalidEntry;
      result.invalidLine = i + 1;
      return result;
    }
    result.rows << row;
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
