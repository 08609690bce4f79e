#pragma once
// An ID3v2.3 or ID3v2.4 tag rebuilt from its own frames: what a rewrite of
// the user text items changes is those frames alone. Every other frame, and
// every TXXX frame the new list keeps, goes into the new tag byte for byte;
// TagLib would render each frame anew (other text encodings, v2.3 dates
// merged, frames it does not know dropped).
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <optional>

#include "platform/tags/tageditor.h"

namespace tvd::tagio {

// The new tag for oldTag (header, body and maybe footer, as in the file):
// its TXXX frames become `items`, in that order. A TXXX frame whose item
// the new list keeps (same description and value, in the same order
// relative to the others kept; other programs' items are kept before ours,
// which are rendered anew at no loss) stays as it was and where it was; new items
// stand where the ones they replace stood, the rest after the last TXXX
// frame, or after all frames when the tag had none. `edits` gives the first
// text frame of an ID (TPE1, TIT2, TBPM, ...) a new text; an ID the tag
// lacks is passed over. The size is the old one when the frames fit it
// (with at most 1 MiB of padding), else the frames and 1 KiB of padding.
//
// loaded is the item list the editor read from this tag; empty result when
// the frames do not match it or the tag is one this does not rebuild
// (ID3v2.2, unsynchronised, frames that do not add up), so the caller
// renders it another way. A tag left with no frame at all gives an empty
// array in `out` and true.
bool rebuiltTag(const QByteArray& oldTag, const QList<UserTextItem>& loaded, const QList<UserTextItem>& items,
                const QMap<QString, QString>& edits, QByteArray& out);

// The frames of an ID3v2.3 or 2.4 tag in order, each as its ID and its
// bytes (header included); empty when the tag is not one rebuiltTag takes.
struct RawFrame {
  QByteArray id;
  QByteArray bytes;
};
std::optional<QList<RawFrame>> rawFrames(const QByteArray& tag);

// The item a TXXX frame holds; empty when its flags or encoding leave it
// unreadable here.
std::optional<UserTextItem> txxxItem(const RawFrame& frame, int majorVersion);

}  // namespace tvd::tagio
