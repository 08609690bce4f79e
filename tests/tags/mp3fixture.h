#pragma once
// MP3 files for the tag tests: one short tone encoded once per test run,
// copied for every test that needs a file of its own.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace tagtest {

// A fresh untagged 128 kbit/s MP3 of one second in the test's own folder.
QString freshMp3(const QString& testName, const QString& fileName = QStringLiteral("song.mp3"));

QByteArray readAll(const QString& path);
void writeAll(const QString& path, const QByteArray& bytes);

// The last 128 bytes of a file.
QByteArray lastBlock(const QString& path);

// Output of an outside tag tool (mid3v2, eyeD3); fails the test when the
// tool cannot be run.
QString toolOutput(const QString& program, const QStringList& args);

// Major version byte of the file's ID3v2 header, 0 without one.
int id3v2HeaderVersion(const QString& path);

}  // namespace tagtest
