/*
 * Edits single titles in the catalogue and creates folders on disk. Both title edits take the row
 * the window stands on, resolve it to an ID through the shared rsTitles view and store by that ID;
 * without a window, view or positive ID they return silently. The folder routines share one helper
 * that makes a single level, so a parent must exist before its child, and its failures travel as
 * AppError.
 */
#include "catalogue/mdlTitleTools.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/stat.h>

#include "catalogue/mdlTagWriter.h"
#include "catalogue/titlerowsview.h"
#include "catalogue/titleswindow.h"
#include "platform/apperror.h"
#include "platform/paths.h"
#include "platform/prompts.h"
#include "startup/mdlPublic.h"

using namespace tvd;

namespace {

constexpr const char* kModule = "mdlProcedures";

// Follows symbolic links, so a link to a folder counts as one. A failed stat for whatever reason
// gives false.
bool isFolder(const QString& path) {
  struct stat st {};
  return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Uses lstat, so even a link whose target is gone counts as taken.
bool exists(const QString& path) {
  struct stat st {};
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// Makes one folder level; throws "path not found" when it cannot be made.
void makeFolder(const QString& path) {
  // A folder that is already there counts as success; a plain file of that name does not.
  if (::mkdir(QFile::encodeName(path).constData(), 0777) != 0 && !(errno == EEXIST && isFolder(path)))
    throw AppError(err::kPathNotFound, "Path not found: " + path + " (" + QString::fromLocal8Bit(std::strerror(errno)) + ")");
}

}  // namespace

namespace tvd {

// "The Blue Band" splits at index 3 into "The" and "Blue Band" and gives "Blue Band, The". The
// comma test keeps a second run from turning the result round again.
std::optional<QString> reversedArtistName(const QString& artist) {
  if (artist.contains(u',')) return std::nullopt;
  const int b = artist.indexOf(u' ');
  if (b < 0) return std::nullopt;
  QString last = artist.mid(b + 1);
  int i = 0;
  while (i < last.size() && last[i] == u' ') ++i;
  last = last.mid(i);
  const QString first = artist.left(b);
  // A name with nothing on one side of its blank has nothing to turn round.
  if (last.isEmpty() || first.isEmpty()) return std::nullopt;
  return last + QStringLiteral(", ") + first;
}

QString musicFolderNameProblem(const QString& name) {
  if (name.isEmpty() || name == QStringLiteral(".") || name == QStringLiteral("..") || name.contains(u'/') ||
      name.contains(QChar(0)))
    return QStringLiteral("Invalid directory name!");
  return QString();
}

}  // namespace tvd

void subReverseArtistName() {
  PublicVariables& p = pv();
  TitlesWindow* w = titlesWindow();
  // The shared pointer copy keeps this view alive even if rsTitles is bound to another one
  // meanwhile.
  const std::shared_ptr<TitleRowsView> view = p.rsTitles;
  if (!w || !view) return;
  const int row = w->currentPosition();
  if (row < 0) return;
  const int64_t id = view->idAt(row);
  if (id <= 0) return;
  // 1.-3. The artist as the list shows it.
  const TitleRowsView* shown = w->shownTitles();
  const std::optional<QString> reversed = reversedArtistName(shown ? shown->cellText(row, kColArtist) : QString());
  if (!reversed) return;
  // 4. The new artist is stored by the title's ID before its tag is written.
  view->updateFields(id, {{QStringLiteral("Artist"), *reversed}});
  // 5.
  updateID3TagOf(id);
}

void subToggleAllDayParts() {
  PublicVariables& p = pv();
  TitlesWindow* w = titlesWindow();
  const std::shared_ptr<TitleRowsView> view = p.rsTitles;
  const TitleRowsView* shown = w ? w->shownTitles() : nullptr;
  // 1.
  if (!shown || !view || shown->empty()) return;
  // The view's current record is only the fallback; a selected row with a positive ID wins.
  int64_t id = view->currentId();
  const int row = w->currentPosition();
  if (row >= 0 && view->idAt(row) > 0) id = view->idAt(row);
  if (id <= 0) return;
  // 2. A Null among them counts as "not all off".
  bool allOff = true;
  // Builds the field names Dp01 to Dp05. With 0,0,1,0,0 allOff turns false and all five become 0;
  // the next call then sets all to 1.
  for (int n = 1; n <= 5; ++n) {
    const QVariant v = view->fieldOf(id, QString("Dp%1").arg(n, 2, 10, QChar('0')));
    if (v.isNull() || v.toLongLong() != 0) allOff = false;
  }
  const int value = allOff ? 1 : 0;
  QList<QPair<QString, QVariant>> fields;
  for (int n = 1; n <= 5; ++n) fields.append({QString("Dp%1").arg(n, 2, 10, QChar('0')), value});
  // 3.
  view->updateFields(id, fields);
}

void subCreateFolder() {
  constexpr const char* kProc = "subCreateFolder";
  const QString base = Paths::musicDir();
  for (;;) {
    // 1.
    const QString name = InputBox(QStringLiteral("Enter name of folder to create:"),
                                  QStringLiteral("Create A Music Storage Folder"), QString());
    // An empty entry is the way out of the loop; refused names and a declined question ask again.
    if (name.isEmpty()) return;
    const QString folder = Paths::join(base, name);
    if (!musicFolderNameProblem(name).isEmpty()) {
      MsgBox(QStringLiteral("Invalid directory name!"), vbInformation, kCaption);
      continue;
    }
    // 2.
    if (exists(folder)) {
      MsgBox(folder + " already exists!", vbInformation, kCaption);
      continue;
    }
    // 3.
    if (MsgBox("Create folder " + folder + "?", vbYesNo | vbQuestion, kCaption) != vbYes) continue;
    // 4. One level: the music folder itself must exist.
    bool invalid = false;
    try {
      // Thrown inside the try so that a missing music folder ends in the same message and new
      // prompt as a failed mkdir.
      if (!isFolder(base)) throw AppError(err::kPathNotFound, "Path not found: " + base);
      makeFolder(folder);
    } catch (const AppError& e) {
      if (e.number() == err::kPathNotFound)
        invalid = true;
      else {
        // Reported, and never followed by a claim that the folder was made.
        reportError(kModule, kProc, e.number(), e.description());
        return;
      }
    }
    if (invalid) {
      MsgBox(QStringLiteral("Invalid directory name!"), vbInformation, kCaption);
      continue;
    }
    // 5.
    MsgBox(folder + " has been created!", vbInformation, kCaption);
    return;
  }
}

// With only "/m" present, "/m/a/b" becomes "/m/a/b/", then "/m/a" and "/m/a/b" are made in turn.
// Levels made before a failure stay on disk.
void subCreateFolderPath(QString& Path) {
  // 1.
  if (!Path.endsWith(u'/')) Path += u'/';
  // 2.-3. Level by level below the root.
  int pos = Path.startsWith(u'/') ? 1 : 0;
  while (!isFolder(Path)) {
    const int slash = Path.indexOf(u'/', pos);
    if (slash < 0) break;
    const QString level = Path.left(slash);
    if (!level.isEmpty() && !isFolder(level)) makeFolder(level);
    pos = slash + 1;
  }
}
