/*
 * Makes MP3 files for the tag tests and gives access to their raw bytes. The tone is encoded by
 * sox on first use, and freshMp3() hands out copies, so a test may change its file freely. Each
 * call empties the folder named after the test: a second call with the same name removes the first
 * file.
 */
#include "mp3fixture.h"

#include <gtest/gtest.h>

#include <QFile>

#include "support/testenv.h"

namespace tagtest {

namespace {
const QString& baseMp3() {
  static const QString path = [] {
    const QString dir = tvdtest::scratchDir("tags-fixture");
    const QString p = dir + "/base.mp3";
    const int rc = tvdtest::runTool("sox", {"-n", "-r", "44100", "-c", "2", "-C", "128", p, "synth", "1.0",
                                            "sine", "440"});
    if (rc != 0 || !QFile::exists(p)) ADD_FAILURE() << "sox could not make the MP3 fixture";
    return p;
  }();
  return path;
}
}  // namespace

QString freshMp3(const QString& testName, const QString& fileName) {
  const QString dir = tvdtest::scratchDir(testName);
  const QString p = dir + "/" + fileName;
  QFile::copy(baseMp3(), p);
  QFile::setPermissions(p, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
  return p;
}

QByteArray readAll(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

void writeAll(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(bytes);
}

// An ID3v1 tag fills exactly the last 128 bytes of a file and starts with "TAG".
QByteArray lastBlock(const QString& path) { return readAll(path).right(128); }

QString toolOutput(const QString& program, const QStringList& args) {
  QString out;
  const int rc = tvdtest::runTool(program, args, &out);
  EXPECT_EQ(rc, 0) << program.toStdString() << " failed: " << out.toStdString();
  return out;
}

int id3v2HeaderVersion(const QString& path) {
  const QByteArray head = readAll(path).left(4);
  // The header starts with "ID3" and the major version: a fourth byte of 3 means ID3v2.3. A
  // shorter file counts as having no tag.
  if (!head.startsWith("ID3") || head.size() < 4) return 0;
  return static_cast<unsigned char>(head[3]);
}

}  // namespace tagtest
