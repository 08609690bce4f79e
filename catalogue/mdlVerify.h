#pragma once
// File verification: every title of the titles grid against its file.
#include <QString>

// Walks the titles of the current list: a title whose file is gone (and whose
// folder is still there on the same volume) loses its genre links, is logged
// and removed at the end; a present file is made writable, its DJ cue points
// are read into the catalogue and, when chosen, its tags are rewritten. The
// first flag is ignored; Silent asks nothing and always rewrites the tags.
// Esc (blnCancel) ends the walk after the current title.
void subVerifyFiles(bool Unused, bool Silent);

namespace tvd {
// The log of the titles a run removed, and the list of titles it could not
// check because their folder or volume is not there, or whose files it left
// untagged ("path TAB not tagged: reason"); both in the data folder, named by
// the day.
QString deletedFilesLogPath();
QString uncheckedFilesListPath();

// What one run did, and the one summary that ends it.
struct VerifySummary {
  int checked = 0;    // titles whose file was there
  int removed = 0;    // titles removed because their file is gone
  int unchecked = 0;  // titles kept because their folder or volume is missing
  int notTagged = 0;  // files whose tag could not be rewritten
  bool cancelled = false;
  bool diskFull = false;
  QString uncheckedList;  // where the unchecked and untagged files are listed (empty: none)
};
QString verifySummaryText(const VerifySummary& s);
}  // namespace tvd
