/*
 * Sets up the state the ingest tests start from and reads the results back. freshCatalogue
 * rebuilds the home and leaves a new database open on the shared tvd::cnDatabase() connection;
 * column and countOf query that same connection, so they need it open. MP3 files are copied from a
 * generated master for their bit rate, which keeps tag changes in one test out of the next. Tags
 * go on through tvd::TagEditor, or straight through TagLib where a test needs frames the program
 * did not write.
 */
#include "ingestfixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>

#include "platform/db.h"
#include "platform/paths.h"
#include "platform/tags/tageditor.h"
#include "startup/mdlDatabase.h"
#include "startup/mdlErrorTrap.h"
#include "startup/mdlPublic.h"
#include "support/testenv.h"

namespace ingest {

namespace {
// One encoded file per bit rate for the whole test binary.
QString baseMp3(int kbps) {
  // The map spares repeated work within one process, and the check on disk below also reuses a
  // master that is already there.
  static QMap<int, QString> made;
  if (made.contains(kbps)) return made[kbps];
  const QString dir = tvdtest::homeRoot() + "/../ingest-fixture";
  QDir().mkpath(dir);
  const QString p = QDir::cleanPath(dir + QString("/base%1.mp3").arg(kbps));
  if (!QFile::exists(p)) {
    // No input file: sox synthesises one second of a 440 Hz sine, stereo at 44.1 kHz, and -C
    // carries the bit rate.
    const int rc = tvdtest::runTool("sox", {"-n", "-r", "44100", "-c", "2", "-C", QString::number(kbps), p, "synth",
                                            "1.0", "sine", "440"});
    if (rc != 0 || !QFile::exists(p)) ADD_FAILURE() << "sox could not make the MP3 fixture";
  }
  made[kbps] = p;
  return p;
}

TagLib::String toTag(const QString& s) {
  // The length is passed in bytes, which can exceed the QString length: "é" is one QChar but two
  // UTF-8 bytes.
  const QByteArray u = s.toUtf8();
  return TagLib::String(std::string(u.constData(), static_cast<size_t>(u.size())), TagLib::String::UTF8);
}
}  // namespace

QString freshCatalogue() {
  // The order counts: the old connection is closed before the home is reset, and the data folder
  // and catalogue file are made before the connection opens them.
  tvd::cnDatabase().close();
  tvdtest::resetHome();
  resetPublicVariables();
  tvd::installErrorTrap();
  tvd::Paths::ensureDir(tvd::Paths::dataDir());
  const QString path = tvd::Paths::defaultDatabase();
  tvd::createEmptyCatalogue(path);
  tvd::cnDatabase().open(path);
  return path;
}

QString mp3At(const QString& path, int kbps) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  // QFile::copy refuses to overwrite, so an earlier file at this path has to go first.
  QFile::remove(path);
  EXPECT_TRUE(QFile::copy(baseMp3(kbps), path)) << path.toStdString();
  QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
  return path;
}

void writeV1(const QString& path, const QString& artist, const QString& title, const QString& album,
             const QString& year, const QString& comment) {
  tvd::TagEditor e;
  e.readV1Tag(path);
  e.setArtist(artist);
  e.setTitle(title);
  e.setAlbum(album);
  e.setYear(year);
  e.setComment(comment);
  e.writeV1Tag(path);
}

void writeV2Frames(const QString& path, const QString& artist, const QString& title) {
  TagLib::MPEG::File f(QFile::encodeName(path).constData(), false);
  // Passing true creates the tag when the file has none.
  TagLib::ID3v2::Tag* tag = f.ID3v2Tag(true);
  tag->setArtist(toTag(artist));
  tag->setTitle(toTag(title));
  // StripNone keeps the other tag types in the file, and DoNotDuplicate stops TagLib copying
  // values between them, so only the ID3v2.3 tag is written.
  ASSERT_TRUE(f.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone, TagLib::ID3v2::v3,
                     TagLib::File::DoNotDuplicate));
}

void writeOwnTag(const QString& path, const tvd::OwnTagRow& row, const QString& comment) {
  tvd::TagEditor e;
  e.readTags(path);
  e.setComment(comment);
  tvd::OwnTag::store(e, row, tvd::CueDataText::parse(comment));
  e.writeV2Tag(path);
  e.writeV1Tag(path);
}

QVariant column(const QString& path, const QString& name) {
  // A column name cannot be a bound parameter, so it is joined into the SQL; the path is bound.
  tvd::Statement s = tvd::cnDatabase().prepare("SELECT " + name + ", FileName FROM Titles WHERE FileName = ?");
  s.bind(1, path);
  // The path is compared again here, so the match is exact whatever collation the column uses.
  while (s.next())
    if (s.text(1) == path) return s.value(0);
  return QVariant();
}

int64_t countOf(const QString& sql, const QVariantList& values) {
  tvd::Statement s = tvd::cnDatabase().prepare(sql);
  for (int i = 0; i < values.size(); ++i) s.bind(i + 1, values[i]);
  // -1 means no row came back, which differs from a count of 0.
  return s.next() ? s.integer(0) : -1;
}

}  // namespace ingest

namespace ingest {
void writeAllText(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(bytes);
}
}  // namespace ingest

namespace ingest {
QString toolOutput(const QString& program, const QStringList& args) {
  QString out;
  const int rc = tvdtest::runTool(program, args, &out);
  EXPECT_EQ(rc, 0) << program.toStdString() << " failed: " << out.toStdString();
  return out;
}
}  // namespace ingest
