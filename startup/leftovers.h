#pragma once
// What a killed run of the program leaves behind, cleared at the next start.
#include <QString>

namespace tvd {

// The record of folders tag rewrites made copies in (see tagio::setTagCopyRecord).
QString tagCopyRecordPath();

// Removes the program's own leftovers, by the names only it makes: the
// compaction's "TaVeskTemp.db" and its journal beside the catalogue, the
// backup copy's ".partial" files in the backup folder, and the ".tvtag.*"
// copies of tag rewrites in the folders the record names (on a thread of
// the pool, so a long record never delays the window; a copy made by this
// run is never taken). Then starts this run's record. Call only while this
// process holds the instance lock: no other run of ours then owns them.
void removeOwnLeftovers(const QString& databasePath, const QString& backupFolder);

// Waits for the sweep of the tag copies (tests).
void waitForLeftoverSweep();

}  // namespace tvd
