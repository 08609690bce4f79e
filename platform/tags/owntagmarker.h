#pragma once

#include <QString>

#include "platform/tags/tageditor.h"

namespace tvd {

// The program's own ID3v2 tag is known by its user text items: exactly this
// many, the first holding the marker. Kept here, below both the catalogue
// that writes the tag and the start-up code that tests for it.
inline constexpr int kOwnTagItemCount = 19;
inline const QString kOwnTagMarker = QStringLiteral("Tarvo Audio Software Company");

// The marker test on a loaded tag: an ID3v2 tag with exactly 19 user text
// items whose first value is the marker, letter case and blanks included.
inline bool hasOwnTagMarker(const TagEditor& editor) {
  return editor.hasV2Tag() && editor.userTextItemCount() == kOwnTagItemCount &&
         editor.userTextItem(1).value == kOwnTagMarker;
}

}  // namespace tvd
