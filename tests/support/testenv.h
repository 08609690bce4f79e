#pragma once
// Test environment: every test binary runs with HOME and the XDG folders
// pointed at a private temporary folder, so nothing touches the real user's
// settings, catalogue or music.
#include <QByteArray>
#include <QString>

namespace tvdtest {

// The root of this process's private home (made once per test binary).
QString homeRoot();

// Empties the private home and recreates the standard folders, so a test
// starts as a first run on a fresh machine.
void resetHome();

// A fresh empty folder inside the private home, for a test's own files.
QString scratchDir(const QString& name);
// The same `bytes` pseudo-random bytes every run: damaged files for the tests.
QByteArray noiseBytes(int bytes);

// Bytes this process has read through read() and its kin so far (rchar of
// /proc/self/io, counting devices and pipes too); -1 where the kernel does
// not count them. What a test's call read is the difference.
long long bytesReadSoFar();

// Runs a program with arguments; returns its exit code (-1 when it could not start).
int runTool(const QString& program, const QStringList& args, QString* output = nullptr);

}  // namespace tvdtest
