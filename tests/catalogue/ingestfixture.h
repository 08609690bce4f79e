#pragma once
// Shared pieces of the ingest tests: a fresh catalogue file, MP3 files made
// once per test run and copied, and tags written the ways other programs and
// this one write them.
#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstdint>

#include "catalogue/tagformats.h"

namespace ingest {

// A fresh home, shared state and an empty catalogue opened as cnDatabase.
// Returns the catalogue's path.
QString freshCatalogue();

// A copy of a one-second MP3 encoded at kbps (128 or 112) at path; folders
// are made as needed.
QString mp3At(const QString& path, int kbps = 128);

// ID3v1 fields written by our editor (the rest of the file kept).
void writeV1(const QString& path, const QString& artist, const QString& title, const QString& album = QString(),
             const QString& year = QString(), const QString& comment = QString());
// An ID3v2 tag with TPE1 / TIT2 frames, as other programs write it (TagLib).
void writeV2Frames(const QString& path, const QString& artist, const QString& title);
// The program's own tag, with the cue text of the ID3v1 comment.
void writeOwnTag(const QString& path, const tvd::OwnTagRow& row, const QString& comment);

// One column of the title catalogued under exactly this path (null when none).
QVariant column(const QString& path, const QString& name);
int64_t countOf(const QString& sql, const QVariantList& values = {});

}  // namespace ingest

namespace ingest {
// A file with these bytes (folders made as needed).
void writeAllText(const QString& path, const QByteArray& bytes);
}  // namespace ingest

namespace ingest {
// Output of an outside tool; fails the test when it cannot be run.
QString toolOutput(const QString& program, const QStringList& args);
}  // namespace ingest
