#pragma once
#include <functional>
// The tag writer: a title's catalogue data back into its file's tags.
#include <QStringList>
#include <array>
#include <optional>
#include <utility>
#include <vector>
#include <cstdint>

#include "platform/db.h"
#include "platform/tags/tageditor.h"

// Writes the title on which the titles grid stands into its file: the cue
// text, artist and song of the ID3v1 tag always; the program's own ID3v2
// tag whole while the file verification or the cue point utility runs, and
// otherwise its items where the file already carries it; the standard TPE1,
// TIT2 and TBPM frames where the file has them. A missing file is passed
// over; failures go to the error trap.
void subUpdateID3Tag();

namespace tvd {
// The same for one title, by ID (callers that walk their own list of titles).
void updateID3TagOf(int64_t titleId);

// The parts of a title's catalogue data that its file's tags carry.
enum TitleFields : int {
  kTagTempo = 1,      // ID3v1 year (tempo times ten) and own tag item 6
  kTagNames = 2,      // ID3v1 artist and title, own tag items 3 and 4
  kTagVersion = 4,    // own tag item 5
  kTagMarks = 8,      // AutoPlay marks and day parts: the ID3v1 cue text, own tag items 8 to 13
  kTagPlayDates = 16,  // own tag items 18 and 19
  kTagAllFields = 31,
};

// Writes a title's current catalogue values of those fields into its file
// at once, through the safe writer, everywhere the file holds them: the
// ID3v1 fields always (the version in the album field, which the import
// reads beside a cue text), the items of the program's own tag when the file
// carries one, and the standard frames other players show (TPE1, TIT2, and
// TBPM as a whole number) where the file's tag already has them. Nothing
// else of another program's tag changes, and no frame is added. For grid
// edits and the tempo tools. Returns false, with the reason, when the file
// could not be written (it is then left as it was and the case is logged
// under the caller's procedure name); nothing is asked. A missing file is
// passed over.
bool writeTitleToFile(int64_t titleId, int fields = kTagAllFields, QString* failure = nullptr,
                      const char* procedure = "writeTitleToFile");

// The cue marks a deck just stored, into the own tag's items 8 to 12 of a
// file that carries it (the ID3v1 comment is the deck's to write). False,
// with the case logged, when the file could not be written.
bool writeCueMarksToFile(const QString& path, int32_t cuePoint1, int32_t cuePoint2, int32_t cuePoint3,
                         int32_t cueStart, int32_t cueEnd, const char* procedure);

// Writes the tags of title after title, keeping its catalogue look-up prepared.
class TagWriter {
 public:
  void write(int64_t titleId);

  // Told of a file whose tags were not written: its audio could not be
  // found by its frames, or a new tag would move it. The file was left
  // untouched and the case logged.
  std::function<void(const QString& path, const QString& reason)> onNotTagged;

  // The files left untouched so far (each refusal is also in the error log).
  const QStringList& failed() const { return failed_; }

  // With a batch, a file that gets a new ID3v2 tag gets both tags in one
  // copy that waits in the batch (walks over many files); finish() puts the
  // waiting copies in place. Without one, each file is written at once.
  TagWriteBatch* batch = nullptr;
  void finish();

  // The DJ cue points the last write of this title found in its file (the
  // comment's, or our tag's where another program rewrote the comment);
  // empty when the title's tag was not read.
  std::optional<std::array<int32_t, 3>> djCuePointsOf(int64_t titleId) const {
    if (djCuePoints_.first != titleId) return std::nullopt;
    return djCuePoints_.second;
  }

 private:
  // Titles whose Null version and genre a walk stores with its batch.
  void storeFilled();
  std::vector<int64_t> filled_;
  std::pair<int64_t, std::array<int32_t, 3>> djCuePoints_{0, {0, 0, 0}};
  Statement select_;
  QStringList failed_;
};
}  // namespace tvd
