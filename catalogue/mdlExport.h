#pragma once
// The titles export: the titles grid's current list as a TAB-separated text
// file for spreadsheets.
#include <QString>
#include <optional>

namespace tvd {

// Where the export goes: TarvoVeskTitles.txt in the documents folder.
QString titlesExportPath();
// Tempo as the export writes it: at least three integer digits, one decimal
// and a second only when it is not 0 ("095.5", "120.0", "128.25"); empty for none.
QString formatExportBpm(std::optional<double> bpm);
// A field as written: TAB, CR and LF inside it become a blank, so every line
// keeps its four fields.
QString exportField(const QString& text);
// One title's line without its line end.
QString titlesExportLine(const QString& artist, const QString& song, const QString& version,
                         std::optional<double> bpm);

}  // namespace tvd

// Writes the titles of the titles grid's list to the export file.
void subOutputToFile();
