#pragma once
// Genres and genre links: the genre list in its grid, stepping through it,
// creating, renaming and deleting genres, and linking titles to the selected
// genre or unlinking them.
#include <QString>
#include <cstdint>

// Set by subDeleteTitleFromGenre when it removed a link (or was told to, silently).
extern bool blnTitleRemovedFromGenre;

void subOpenGenreBindGrid();
void subStepGenre(bool Backward);
void subCreateGenre();
void subRenameGenre();
void subDeleteGenre();
void subAddTitleToGenre(int32_t TitleID, const QString& GenreName, bool Silent);
void subDeleteTitleFromGenre(int32_t TitleID, const QString& GenreName, bool Silent);
void subAddMultiTitlesToGenre();
void subDeleteMultiTitlesFromGenre();
