#pragma once
// The folder import: every MP3 file of a folder tree becomes a catalogue row
// whose data comes from the file's tags or name, linked to the genre chosen
// in the import window.
#include <QString>
#include <QStringList>
#include <cstdint>

namespace tvd {

// What the import reads of the import window and shows in it. The window
// implements it; imports without the window use ImportChoices.
class ImportWindowLink {
 public:
  virtual ~ImportWindowLink() = default;
  // chkSearchSubFolders is ticked: sub-folders are walked too.
  virtual bool searchSubFolders() const = 0;
  // chkImportWithGenre is ticked: new titles get the chosen genre.
  virtual bool importWithGenre() const = 0;
  // Name of the genre selected in the window's genre list (the current row
  // of rstImportGenre); empty when the list holds no genre.
  virtual QString importGenre() const = 0;
  // lstNewAdds: emptied; one file name appended and made the selected line;
  // the first line selected.
  virtual void clearNewAdds() = 0;
  virtual void addNewAdd(const QString& fileName) = 0;
  virtual void selectFirstNewAdd() = 0;
  // ledFilesFound, ledFilesAdded and lblDir.
  virtual void setFilesFound(int32_t count) = 0;
  virtual void setFilesAdded(int32_t count) = 0;
  virtual void setDir(const QString& caption) = 0;
};

// The choices of an import run without the window, and what it would have shown.
struct ImportChoices : ImportWindowLink {
  bool SearchSubFolders = true;
  bool ImportWithGenre = false;
  QString Genre;

  QStringList NewAdds;
  int SelectedNewAdd = -1;
  int32_t FilesFound = 0;
  int32_t FilesAdded = 0;
  QString Dir;

  bool searchSubFolders() const override { return SearchSubFolders; }
  bool importWithGenre() const override { return ImportWithGenre; }
  QString importGenre() const override { return Genre; }
  void clearNewAdds() override {
    NewAdds.clear();
    SelectedNewAdd = -1;
  }
  void addNewAdd(const QString& fileName) override {
    NewAdds.append(fileName);
    SelectedNewAdd = static_cast<int>(NewAdds.size()) - 1;
  }
  void selectFirstNewAdd() override { SelectedNewAdd = NewAdds.isEmpty() ? -1 : 0; }
  void setFilesFound(int32_t count) override { FilesFound = count; }
  void setFilesAdded(int32_t count) override { FilesAdded = count; }
  void setDir(const QString& caption) override { Dir = caption; }
};

// The day's log of files an import met but could not take (a path over 255
// characters, a name that is not valid UTF-8), one "path TAB reason" a line.
QString importLogPath();

// The one message that ends a scan: the count of titles added, the note on
// their fade, a full disk that stopped it (its text, else empty) and the files
// it left out or took with a problem, listed in the log at `logPath` (empty:
// the log could not be written, so `listed` is shown itself).
QString importSummaryText(int32_t added, const QString& diskFull, int notImported, int importedWithProblem,
                          const QString& logPath, const QStringList& listed);

// Mount point of the volume that holds a path ("/" for the root volume).
QString volumeMountPoint(const QString& path);

}  // namespace tvd

// Imports every MP3 file of the folder (and of its sub-folders when the window
// asks for them), reports the count and shows all titles. One import at a time:
// a start while one runs does nothing.
void ImportAudioTitles(const QString& FolderPath, tvd::ImportWindowLink& Window);
// Walks one folder of the running import: its files in name order, then each
// sub-folder; links to folders are not followed.
void subScanImportFolder(const QString& FolderPath);
// Adds one file as a new title unless it is refused or already catalogued (by
// its exact path). Path is the file's absolute path, FileName its name,
// FolderPath the folder that holds it. Outside an import the title gets no genre.
void subAddTitleToDB(const QString& Path, const QString& FileName, const QString& FolderPath);
