/*
 * Tags ripped files and runs the normaliser over them. subWriteID3v1Tag handles one file, while
 * subWriteID3v2Tags and subNormalizeFiles go through the ticked rows and find each file by
 * building its name again with outputFileName. A row's artist, title and folder must therefore
 * still be what they were when its file was written, or the file is not found and is passed over.
 */
#include "ripper/rippedtags.h"

#include <QFileInfo>

#include "platform/apperror.h"
#include "platform/tags/owntagmarker.h"
#include "platform/settings.h"
#include "startup/mdlWaitForProcessToEnd.h"

namespace tvd::ripper {

QList<UserTextItem> rippedItems(const TrackRow& row, const QString& fileName, const QString& v1Album) {
  // An album of nothing but white space counts as no version and gives "***".
  const QString version = v1Album.trimmed().isEmpty() ? "***" : v1Album;
  return {
      {"Software Developer", "Tarvo Audio Software Company"},
      {"Software Name", "Tarvo Vesk Didu Version"},
      {"Name of Artist", row.artist},
      {"Title of Song", row.title},
      {"Song Version", version},
      {"Beats Per Minute", "0"},
      {"Primary Genre", "***"},
      {"AutoPlay Cue Start", "0"},
      {"AutoPlay Cue End", "0"},
      {"DJ Cue Point #1", "0"},
      {"DJ Cue Point #2", "0"},
      {"DJ Cue Point #3", "0"},
      {"DayPart Assignments", row.dayPartLetters()},
      {"Last Played Date", "01/01/2000"},
      {"Times Played", "0"},
      {"Volume Level", "0"},
      {"File Name/Path", fileName},
  };
}

void subWriteID3v1Tag(TagEditor& tag, const QString& FileName, const TrackRow& row) {
  tag.readV1Tag(FileName);
  tag.setArtist(row.artist);
  tag.setTitle(row.title);
  tag.setGenre(99);
  tag.setYear("    ");
  // The title goes into the tag first and is split from there: "Song (Mix)" ends as title "Song "
  // and album "Mix". A title without a version gives an empty album, which clears an earlier one.
  const auto [title, album] = splitVersion(tag.title());
  tag.setTitle(title);
  tag.setAlbum(album);
  // The day-part letters follow the "^", so a row with its default approvals ends in "^YYYYY".
  tag.setComment("0~0@0#0!0^" + row.dayPartLetters());
  tag.writeV1Tag(FileName);
}

void subWriteID3v2Tags(TagEditor& tag, const TrackList& list, bool beginWithNumber,
                       const std::function<void(const QString&)>& status) {
  for (int n = 1; n <= list.count(); ++n) {
    const TrackRow& row = *list.row(n);
    if (!row.checked) continue;
    status("Saving Track #" + twoDigits(n) + " ID3v2 Tag ...");
    // The name the run used; the other numbering as a fallback, as older runs named them.
    QString file = outputFileName(row, beginWithNumber, false);
    if (!QFileInfo(file).isFile()) file = outputFileName(row, !beginWithNumber, false);
    if (!QFileInfo(file).isFile()) continue;
    try {
      // One tag object serves all files, so each file is read before its items change; otherwise
      // the items of the previous file would be carried into this one.
      tag.readTags(file);
      // The 17 items take the place of the program's own; every other
      // program's item stays as it was.
      const QList<UserTextItem> items = withOwnItems(tag.userTextItems(), rippedItems(row, file, tag.album()));
      // The merged list is built before this, because clearing first would lose the other
      // programs' items that it keeps.
      tag.clearUserTextItems();
      for (const UserTextItem& it : items) tag.addUserTextItem(it.value, it.description);
      tag.writeV2Tag(file);
    } catch (const AppError& e) {
      status("Track #" + twoDigits(n) + " ID3v2 Tag could not be saved: " + e.description());
    }
  }
}

QStringList rippedFiles(const TrackList& list, bool beginWithNumber, bool wave) {
  QStringList files;
  for (const TrackRow& row : list.rows) {
    if (!row.checked) continue;
    const QString f = outputFileName(row, beginWithNumber, wave);
    if (QFileInfo(f).isFile()) files << f;
  }
  return files;
}

QString normaliserProgram() { return setting("CDRipper", "Normalizer", "mp3gain"); }

QStringList normaliserArguments(const QStringList& files) {
  // Track gain, lowered where it would clip. Absolute paths, so no file
  // name can be taken for an option.
  QStringList args{"-r", "-k"};
  for (const QString& f : files) args << QFileInfo(f).absoluteFilePath();
  return args;
}

bool subNormalizeFiles(const TrackList& list, bool beginWithNumber) {
  const QStringList files = rippedFiles(list, beginWithNumber, false);
  // Without this check the normaliser would be started with options and no files.
  if (files.isEmpty()) return false;
  return fncShellAndWait(normaliserProgram(), normaliserArguments(files));
}

}  // namespace tvd::ripper
