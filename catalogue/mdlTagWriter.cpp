#include "catalogue/mdlTagWriter.h"

#include <QFile>
#include <QTimer>
#include <climits>
#include <memory>
#include <sys/stat.h>

#include "catalogue/tagformats.h"
#include "catalogue/titlerowsview.h"
#include "platform/apperror.h"
#include "platform/db.h"
#include "platform/tags/fileio.h"
#include "platform/tags/tageditor.h"
#include "platform/textcodec.h"
#include "startup/mdlDatabase.h"
#include "startup/mdlPublic.h"

using namespace tvd;

namespace {

constexpr const char* kModule = "mdlProcedures";
constexpr const char* kProc = "subUpdateID3Tag";
// Titles whose filled catalogue values a walk stores in one commit: each
// commit of the catalogue waits for the disk several times.
constexpr size_t kFilledBatch = 512;

bool fileExists(const QString& path) {
  struct stat st {};
  return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

std::optional<QDateTime> dateOf(const QVariant& v) {
  if (v.isNull()) return std::nullopt;
  const QString s = v.toString();
  QDateTime t = QDateTime::fromString(s, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
  if (!t.isValid()) t = QDateTime(QDate::fromString(s.left(10), QStringLiteral("yyyy-MM-dd")), QTime(0, 0));
  return t.isValid() ? std::optional<QDateTime>(t) : std::nullopt;
}

template <class T>
std::optional<T> opt(const QVariant& v) {
  if (v.isNull()) return std::nullopt;
  if constexpr (std::is_same_v<T, QString>)
    return v.toString();
  else if constexpr (std::is_same_v<T, double>)
    return v.toDouble();
  else
    return static_cast<T>(v.toLongLong());
}

// The catalogue row the tags are written from.
struct TagRow {
  QString FileName;
  int32_t CuePoint[3] = {0, 0, 0};  // the catalogue's DJ cue points
  OwnTagRow own;
  bool versionNull = false, genreNull = false;
};

std::optional<TagRow> readRow(Statement& s, int64_t id) {
  if (!s.valid())
    s = cnDatabase().prepare(QStringLiteral(
        "SELECT FileName, Artist, Song, Version, Bpm, Genre, CueStart, CueEnd, Dp01, Dp02, Dp03, Dp04, Dp05, "
        "LastPlayed, TimesPlayed, VolumeLevel, StartPlayDate, EndPlayDate, CuePoint1, CuePoint2, CuePoint3 "
        "FROM Titles WHERE ID = ?"));
  s.reset();
  s.bind(1, QVariant::fromValue<qlonglong>(id));
  struct Done {
    Statement& s;
    ~Done() { s.reset(); }
  } done{s};
  if (!s.next()) return std::nullopt;
  TagRow r;
  r.FileName = s.text(0);
  OwnTagRow& o = r.own;
  o.FileName = opt<QString>(s.value(0));
  o.Artist = opt<QString>(s.value(1));
  o.Song = opt<QString>(s.value(2));
  o.Version = opt<QString>(s.value(3));
  o.Bpm = opt<double>(s.value(4));
  o.Genre = opt<QString>(s.value(5));
  o.CueStart = opt<int32_t>(s.value(6));
  o.CueEnd = opt<int32_t>(s.value(7));
  for (int n = 0; n < 5; ++n) o.Dp[n] = !s.isNull(8 + n) && s.integer(8 + n) != 0;
  o.LastPlayed = dateOf(s.value(13));
  o.TimesPlayed = opt<int32_t>(s.value(14));
  o.VolumeLevel = opt<int32_t>(s.value(15));
  o.StartPlayDate = dateOf(s.value(16));
  o.EndPlayDate = dateOf(s.value(17));
  for (int k = 0; k < 3; ++k) r.CuePoint[k] = static_cast<int32_t>(s.integer(18 + k));
  r.versionNull = !o.Version;
  r.genreNull = !o.Genre;
  return r;
}

// The file's DJ cue point k (0 to 2): as its comment holds it, the
// catalogue's where the comment left it out to fit its field; where another
// program rewrote the comment (no cue text in it), as our own tag holds it;
// else 0.
int32_t djCuePoint(const CueDataText& cue, const TagRow& row, int k,
                   const std::optional<QList<UserTextItem>>& own = std::nullopt) {
  const std::optional<int32_t>& v = k == 0 ? cue.CuePoint1 : k == 1 ? cue.CuePoint2 : cue.CuePoint3;
  if (v) return *v;
  if (cue.LeftOut[static_cast<size_t>(k)]) return row.CuePoint[k];
  if (!cue.HasCueMark && own) {
    const double ms = lenientNumber((*own)[9 + k].value);
    if (ms >= INT32_MIN && ms <= INT32_MAX) return static_cast<int32_t>(roundHalfEven(ms));
  }
  return 0;
}

// The comment's text for these values: whole marks within its 30 bytes.
QString commentFor(const QString& full) {
  const CueDataText c = CueDataText::parse(full);
  return CueDataText::forComment(c.CuePoint1.value_or(0), c.CuePoint2.value_or(0), c.CuePoint3.value_or(0),
                                 c.CueStart.value_or(0), c.CueEnd.value_or(0), c.Letters.value_or(QString()));
}

// The standard frames other players show for these fields, where the
// file's tag already has them: the artist, the song, and the tempo as a
// whole number.
void setShownFrames(TagEditor& editor, const OwnTagRow& o, int fields) {
  if (fields & kTagNames) {
    editor.setFrameText(QStringLiteral("TPE1"), o.Artist.value_or(QString()));
    editor.setFrameText(QStringLiteral("TIT2"), o.Song.value_or(QString()));
  }
  if (fields & kTagTempo)
    editor.setFrameText(QStringLiteral("TBPM"), QString::number(roundHalfEven(o.Bpm.value_or(0))));
}

// The row as the file's own tag is to hold it: a title without a genre of
// its own (none, blank or "***") keeps the primary genre the file's tag
// names, so no write turns another catalogue's genre into "***".
OwnTagRow withFileGenre(const OwnTagRow& o, const TagEditor& editor) {
  const bool none = !o.Genre || o.Genre->trimmed().isEmpty() || *o.Genre == QStringLiteral("***");
  if (!none) return o;
  OwnTagRow out = o;
  if (const auto file = OwnTag::read(editor); file && !file->Genre.isEmpty()) out.Genre = file->Genre;
  return out;
}

}  // namespace

namespace tvd {

bool writeTitleToFile(int64_t titleId, int fields, QString* failure, const char* kWriterProc) {
  QString why;
  auto fail = [&](const QString& text) {
    why = text;
    reportError(QString::fromUtf8(kModule), QString::fromUtf8(kWriterProc), err::kOverflow, text);
    if (failure) *failure = text;
    return false;
  };
  Statement select;
  std::optional<TagRow> row;
  try {
    row = readRow(select, titleId);
  } catch (const AppError& e) {
    return fail(e.description());
  }
  if (!row) return true;  // the title is gone
  if (!fileExists(row->FileName)) return true;
  const OwnTagRow& o = row->own;

  try {
    TagEditor editor;
    editor.readTags(row->FileName);
    const TagEditor loaded = editor;

    // The ID3v1 fields.
    const CueDataText fileCue = CueDataText::parse(editor.comment());
    const std::optional<QList<UserTextItem>> ownItems = OwnTag::fileItems(editor);
    auto dj = [&](int k) { return djCuePoint(fileCue, *row, k, ownItems); };
    if (fields & kTagTempo) {
      const QString year = V1TagLayout::yearFromBpm(o.Bpm.value_or(0));
      // "12800" would be cut to "1280", which reads back as a tenth of the
      // tempo: the field keeps what it held, the own tag takes the tempo.
      if (year.size() <= TagEditor::kYearSize)
        editor.setYear(year);
      else
        reportError(QString::fromUtf8(kModule), QString::fromUtf8(kWriterProc), err::kOverflow,
                    QStringLiteral("Tempo %1 does not fit the ID3v1 year field of %2; the field was left as it was")
                        .arg(year, row->FileName));
    }
    if (fields & kTagNames) {
      editor.setArtist(o.Artist.value_or(QString()));
      editor.setTitle(o.Song.value_or(QString()));
    }
    // The import reads the version from the album field beside a cue text.
    if (fields & kTagVersion) editor.setAlbum(o.Version.value_or(QString()));
    if (fields & kTagMarks)
      editor.setComment(commentFor(CueDataText::fullForm(dj(0), dj(1), dj(2), o.CueStart.value_or(0),
                                                         o.CueEnd.value_or(0), o.Dp)));

    // The own tag's items, and the frames other players show. The file's
    // own tag is written back whole (all 19 items, in order), beside every
    // item of other programs.
    bool v2Changed = false;
    if (std::optional<QList<UserTextItem>> items = ownItems) {
      const QList<UserTextItem> fresh =
          OwnTag::items(o, CueDataText::parse(CueDataText::fullForm(dj(0), dj(1), dj(2), 0, 0, o.Dp)));
      auto take = [&](int n) { (*items)[n - 1].value = fresh[n - 1].value; };
      if (fields & kTagNames) take(3), take(4);
      if (fields & kTagVersion) take(5);
      if (fields & kTagTempo) take(6);
      if (fields & kTagMarks) take(8), take(9), take(10), take(11), take(12), take(13);
      if (fields & kTagPlayDates) take(18), take(19);
      OwnTag::storeItems(editor, *items);
      v2Changed = editor.userTextItems() != loaded.userTextItems();
    }
    setShownFrames(editor, o, fields);
    if (v2Changed || editor.frameTextsChanged()) editor.writeV2Tag(row->FileName);
    if (editor.title() != loaded.title() || editor.artist() != loaded.artist() || editor.year() != loaded.year() ||
        editor.album() != loaded.album() || editor.comment() != loaded.comment())
      editor.writeV1Tag(row->FileName);
  } catch (const AppError& e) {
    return fail(e.description());
  }
  return true;
}

void updateID3TagOf(int64_t titleId) {
  TagWriter writer;
  writer.write(titleId);
}

void TagWriter::storeFilled() {
  if (filled_.empty()) return;
  std::vector<int64_t> ids;
  ids.swap(filled_);
  step(kModule, kProc, [&] {
    Transaction tx(cnDatabase());
    Statement s = cnDatabase().prepare(QStringLiteral(
        "UPDATE Titles SET Version = COALESCE(Version, ''), Genre = COALESCE(Genre, '***') WHERE ID = ?"));
    for (int64_t id : ids) {
      s.reset();
      s.bind(1, QVariant::fromValue<qlonglong>(id));
      s.next();
    }
    s.reset();
    tx.commit();
  });
  if (const auto& view = pv().rsTitlesWork)
    for (int64_t id : ids) view->refreshTitle(id);
}

void TagWriter::finish() {
  storeFilled();
  if (!batch) return;
  for (const QString& path : batch->commit()) {
    failed_.append(path);
    if (onNotTagged) onNotTagged(path, QStringLiteral("its new tags could not take its place"));
  }
}

void TagWriter::write(int64_t titleId) {
  auto trap = [](auto&& body) { return step(kModule, kProc, body); };
  PublicVariables& p = pv();

  djCuePoints_.first = 0;
  std::optional<TagRow> row;
  if (!trap([&] { row = readRow(select_, titleId); }) || !row) return;
  // 1. A missing file is passed over silently.
  if (!fileExists(row->FileName)) return;
  // A file whose new copy still waits is put in place before it is read again.
  if (batch && batch->pending(row->FileName)) finish();
  // 2.-3.
  auto& editor = p.objTagEditor[0];
  if (!editor) editor = std::make_shared<TagEditor>();
  trap([&] {
    const auto& view = p.rsTitlesWork;
    if (view && view->currentId() != titleId) {
      const int at = view->rowOfId(titleId);
      if (at >= 0) view->setAbsolutePosition(at);
    }
  });
  // 4. Nothing is written from a tag that could not be loaded: the editor
  // would still hold the fields of the file read before.
  if (!trap([&] { editor->readTags(row->FileName); })) return;
  const QString loadedArtist = editor->artist(), loadedTitle = editor->title(),
                loadedComment = editor->comment();
  const QList<UserTextItem> loadedItems = editor->userTextItems();
  const bool hadV2 = editor->hasV2Tag();

  // 5. The cue text: the file's DJ cue points as they stand, the title's
  // AutoPlay marks (deck 0's while the cue point analyser works on it) and
  // its day-part letters.
  const OwnTagRow& o = row->own;
  const CueDataText fileCue = CueDataText::parse(editor->comment());
  const std::optional<QList<UserTextItem>> ownItems = OwnTag::fileItems(*editor);
  const int32_t cueStart = o.CueStart.value_or(0), cueEnd = o.CueEnd.value_or(0);
  const std::array<int32_t, 3> dj = {djCuePoint(fileCue, *row, 0, ownItems), djCuePoint(fileCue, *row, 1, ownItems),
                                     djCuePoint(fileCue, *row, 2, ownItems)};
  djCuePoints_ = {titleId, dj};
  // c holds every value (the own tag's items 10 to 12 come from it); the
  // comment field takes the marks that fit it whole.
  const QString c = CueDataText::fullForm(dj[0], dj[1], dj[2], cueStart, cueEnd, o.Dp);
  editor->setComment(commentFor(c));

  // 7. The bare song as the ID3v1 title.
  editor->setArtist(o.Artist.value_or(QString()));
  editor->setTitle(o.Song.value_or(QString()));

  // A file the editor will not write (its audio could not be found by its
  // frames, or a new tag would move it) is left untouched: logged, and told
  // to the caller, which lists it.
  QString notTagged;
  auto write = [&](auto&& store) {
    return trap([&] {
      try {
        store();
      } catch (const AppError& e) {
        if (e.number() != tagio::kTagNotWritten) throw;
        notTagged = e.description();
      }
    }) && notTagged.isEmpty();
  };
  auto report = [&] {
    reportError(QString::fromUtf8(kModule), QString::fromUtf8(kProc), err::kOverflow, notTagged);
    failed_.append(row->FileName);
    const QString prefix = "Not tagged: " + row->FileName + ": ";
    const QString reason = notTagged.startsWith(prefix) ? notTagged.mid(prefix.size()) : notTagged;
    if (onNotTagged) onNotTagged(row->FileName, reason);
  };

  // The frames other players show, where the file has them.
  setShownFrames(*editor, o, kTagNames | kTagTempo);

  // 8. The own tag: written whole while the verification or the cue point
  // utility runs; otherwise the items of a file that already carries it
  // follow the catalogue, so the file never holds two values.
  const bool ownTagWalk = p.blnBusy || p.blnCuePointUtilityOn;
  if (!ownTagWalk && OwnTag::hasMarker(*editor))
    OwnTag::store(*editor, withFileGenre(o, *editor), CueDataText::parse(c));
  if (!ownTagWalk && (editor->userTextItems() != loadedItems || editor->frameTextsChanged())) {
    write([&] { editor->writeV2Tag(row->FileName); });
    if (!notTagged.isEmpty()) {
      report();
      return;
    }
  }
  if (ownTagWalk) {
    OwnTagRow own = withFileGenre(o, *editor);
    trap([&] {
      if (!row->versionNull && !row->genreNull) return;
      if (row->versionNull) own.Version = QString();
      if (row->genreNull && !own.Genre) own.Genre = QStringLiteral("***");
      // A walk stores these with the batch: one commit for many titles.
      if (batch) {
        filled_.push_back(titleId);
        if (filled_.size() >= kFilledBatch) storeFilled();
        return;
      }
      cnDatabase().exec(QStringLiteral("UPDATE Titles SET Version = COALESCE(Version, ''), "
                                       "Genre = COALESCE(Genre, '***') WHERE ID = ?"),
                        {QVariant::fromValue<qlonglong>(titleId)});
      if (p.rsTitlesWork) p.rsTitlesWork->refreshTitle(titleId);
    });
    OwnTag::store(*editor, own, CueDataText::parse(c));
    // A tag that already holds exactly these items and frames is left as it is.
    if (!hadV2 || editor->userTextItems() != loadedItems || editor->frameTextsChanged()) {
      if (batch) {
        // Both tags in one copy, flushed with the batch's others.
        write([&] { editor->writeTags(row->FileName, *batch); });
        if (!notTagged.isEmpty()) report();
        return;
      }
      write([&] { editor->writeV2Tag(row->FileName); });
      if (!notTagged.isEmpty()) {
        // The file stays as it was, its ID3v1 tag included.
        report();
        return;
      }
    }
  }

  // 9. The ID3v1 fields, after the ID3v2 tag.
  if (editor->comment() != loadedComment || editor->artist() != loadedArtist || editor->title() != loadedTitle) {
    write([&] { editor->writeV1Tag(row->FileName); });
    if (!notTagged.isEmpty()) report();
  }
}

}  // namespace tvd

void subUpdateID3Tag() {
  const auto& view = pv().rsTitles;
  const int64_t id = view ? view->currentId() : 0;
  if (id > 0) updateID3TagOf(id);
}

namespace tvd {

bool writeCueMarksToFile(const QString& path, int32_t cuePoint1, int32_t cuePoint2, int32_t cuePoint3,
                         int32_t cueStart, int32_t cueEnd, const char* procedure) {
  try {
    if (!fileExists(path)) return true;
    TagEditor editor;
    editor.readTags(path);
    std::optional<QList<UserTextItem>> items = OwnTag::fileItems(editor);
    if (!items) return true;
    auto num = [](int32_t v) { return QString::number(v); };
    const QString values[5] = {num(cueStart), num(cueEnd), num(cuePoint1 == 0 ? cueStart : cuePoint1),
                               num(cuePoint2), num(cuePoint3)};
    for (int n = 0; n < 5; ++n) (*items)[7 + n].value = values[n];
    const QList<UserTextItem> before = editor.userTextItems();
    OwnTag::storeItems(editor, *items);
    if (editor.userTextItems() == before) return true;
    editor.writeV2Tag(path);
  } catch (const AppError& e) {
    reportError(QString::fromUtf8(kModule), QString::fromUtf8(procedure), e.number(), e.description());
    return false;
  }
  return true;
}

}  // namespace tvd
