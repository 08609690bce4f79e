#pragma once
// The ripper's track list: one row per track of the disc, with the texts,
// times, type, day-part approvals and output folder that the extraction and
// the tag writer use. The window shows it; everything here works without it.
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/cd/cddrive.h"
#include "platform/cddb/cddbclient.h"

namespace tvd::ripper {

struct TrackRow {
  bool checked = false;
  QString track;      // "01"
  QString artist;
  QString title;
  QString startTime, endTime, length;
  QString type;       // "Audio" or "Data "
  QString genre;      // never filled
  std::array<QString, 5> dayParts{"Y", "Y", "Y", "Y", "Y"};
  QString directory;  // ends in "/"
  int32_t startFrame = 0;
  int32_t lengthFrames = 0;
  bool isAudio() const { return type == "Audio"; }
  QString dayPartLetters() const { return dayParts[0] + dayParts[1] + dayParts[2] + dayParts[3] + dayParts[4]; }
};

struct TrackList {
  std::vector<TrackRow> rows;
  int selected = 0;  // 1-based; 0 = none

  int count() const { return static_cast<int>(rows.size()); }
  TrackRow* row(int n) { return n >= 1 && n <= count() ? &rows[static_cast<size_t>(n - 1)] : nullptr; }
  const TrackRow* row(int n) const { return n >= 1 && n <= count() ? &rows[static_cast<size_t>(n - 1)] : nullptr; }
  int checkedCount() const;
  void clear() {
    rows.clear();
    selected = 0;
    keptNames_.clear();
  }
  // True when a row's artist or title differs from what it was when the
  // disc was read or its names last went into files.
  bool namesEdited() const;
  void markNamesKept();

  // Rows from a disc's table of contents with placeholder texts.
  void fillFromDisc(const std::vector<cd::TrackInfo>& tracks, const QString& folder, bool uppercase);
  void setAllChecked(bool on);
  void setSelectedChecked(bool on);
  // subSetTracksDirectory
  void setTracksDirectory(const QString& folder);
  // Last name first on the selected row.
  void lastNameFirst();
  // Copies the selected row's artist into every row.
  void sameArtistForAll();
  // The compilation split of every row.
  void compilationSplit();
  // Copies a looked-up album's texts into the rows.
  void copyAlbum(const cddb::Album& album, bool uppercase);

  // The table of contents for a disc lookup.
  cddb::Toc toc(int32_t leadOut) const;

  // The names as read or last put into files (namesEdited compares).
  std::vector<std::pair<QString, QString>> keptNames_;
};

// "01", "02", ...
QString twoDigits(int n);
// Every "/" and "\" becomes a blank.
QString fncRemoveChar(const QString& Text);
// "John Smith" -> "Smith, John"; texts with a comma or without a blank stay.
QString fncLastNameFirst(const QString& artist);
// The compilation split of one row: (artist, title) from its title and artist.
std::pair<QString, QString> fncCompilationSplit(const QString& title, const QString& artist);

// A name for a file made from disc texts: "/" and NUL become a blank,
// control characters go, and the name (with its extension) fits 255 bytes.
QString safeFileName(const QString& stem, const QString& extension);
// Output file of a row: folder + [track + " "] + artist + " - " + title + extension.
QString outputFileName(const TrackRow& row, bool beginWithNumber, bool wave);

// The ID3v1 title and album of a title with a version in brackets:
// "Name (Mix)" gives ("Name ", "Mix"); a title starting with "(" stays whole.
std::pair<QString, QString> splitVersion(const QString& title);

}  // namespace tvd::ripper
