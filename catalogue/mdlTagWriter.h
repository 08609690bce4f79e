#pragma once
#include <functional>
// The tag writer: a title's catalogue data back into its file's tags.
#include <QStringList>
#include <cstdint>

#include "platform/db.h"

// Writes the title on which the titles grid stands into its file: the cue
// text, artist and song of the ID3v1 tag always, and the program's own ID3v2
// tag while the file verification or the cue point utility runs. A missing
// file is passed over; failures go to the error trap.
void subUpdateID3Tag();

namespace tvd {
// The same for one title, by ID (callers that walk their own list of titles).
void updateID3TagOf(int64_t titleId);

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

 private:
  Statement select_;
  QStringList failed_;
};
}  // namespace tvd
