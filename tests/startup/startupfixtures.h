#pragma once
// What several start-up test files need alike: a catalogue of some weight, a
// catalogue page spoiled on purpose, and everything a run of Main() leaves behind taken down again.
#include <QString>

namespace tvdtest {

// A catalogue at `path` with `titles` rows long enough to fill several
// pages; the last `thinned` of them deleted again, which leaves their pages
// free.
void makeCatalogueOf(const QString& path, int titles, int thinned = 0);

// Overwrites one page of a b-tree (a leaf of `tree`) with garbage; with
// `lastKeys` the leaf next to the one that holds its last keys.
void damageLeafOf(const QString& path, const QString& tree, bool lastKeys = false);

// Undoes what Main() set up: the background copy, the windows, the catalogue
// connection, the lock, the display and the end handler.
void endStartUp();

}  // namespace tvdtest
