#pragma once
// The catalogue data a new title takes from its own file: from the program's
// own tag when the file carries one, else from its plain ID3 tags, else from
// its file name. No database, no widgets.
#include <QString>
#include <cstdint>
#include <optional>

#include "catalogue/tagformats.h"
#include "platform/tags/tageditor.h"

namespace tvd {

// The Titles columns the file decides. A column left empty keeps the
// schema's default when the row is saved.
struct TitleData {
  QString Artist;
  QString Song;
  std::optional<QString> Version;
  std::optional<double> Bpm;
  std::optional<int32_t> CueStart, CueEnd, CuePoint1, CuePoint2, CuePoint3;
  DayParts Dp{};
  bool Verified = false;  // the file carried the program's own tag
  // The primary genre the own tag names (empty: none); the import's
  // highlighted genre goes before it.
  QString Genre;
  // The song came from the file name: the ID3v1 artist and title are to be
  // written back into the file (writeNameBack).
  bool SongFromFileName = false;
};

// The title data of a file whose tags are loaded in the editor. fileName is
// the file's name with its extension, as the folder walk found it.
TitleData titleDataFromTags(const TagEditor& editor, const QString& fileName);

// Song (and maybe artist) from a file name, for a file whose tags gave no song.
// `artist` is what the tags gave; the name's first separator replaces it.
void titleFromFileName(const QString& fileName, QString& artist, QString& song);

// Puts the artist and "song (version)" into the editor's ID3v1 fields and
// stores the ID3v1 tag; its other fields stay as they were read.
void writeNameBack(TagEditor& editor, const TitleData& data, const QString& path);

}  // namespace tvd
