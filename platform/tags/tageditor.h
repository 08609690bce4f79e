#pragma once
// The program's ID3 tag editor: one object holds the tag of the file last
// loaded into it. The ID3v1 fields go through our own codec (Windows-1252,
// fixed field sizes, genre byte and year text kept as they are); the ID3v2
// tag goes through TagLib.
//
// Every failure raises tvd::AppError: 53 for a missing file, 70 for a file
// that cannot be read or written, 61 for a full disk, 57 for another I/O
// failure. A failed write leaves the file as it was.
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>
#include <cstdint>

#include "platform/tags/tagwritebatch.h"

namespace tvd {

// One ID3v2 user text item (a TXXX frame).
struct UserTextItem {
  QString description;
  QString value;
  bool operator==(const UserTextItem&) const = default;
};

class TagEditor {
 public:
  // Field sizes of the ID3v1 tag, in bytes.
  static constexpr int kTextFieldSize = 30;
  static constexpr int kYearSize = 4;
  static constexpr int kCommentSize = 30;
  // The genre byte of a tag that names no genre.
  static constexpr int kNoGenre = 255;

  TagEditor() = default;

  // Loads the file's ID3v1 fields and its ID3v2 tag (presence, version,
  // frame texts, user text items in file order).
  void readTags(const QString& fileName);
  // Loads the ID3v1 fields only; the ID3v2 state of the last full load stays.
  void readV1Tag(const QString& fileName);
  // Stores the editor's ID3v1 fields into the file: an existing ID3v1 tag is
  // overwritten in place, otherwise one is appended.
  void writeV1Tag(const QString& fileName);
  // Stores the editor's user text items as the file's TXXX frames, in order.
  // The file's other frames are kept. The tag keeps the file's ID3v2.4
  // version; every other tag, and a new one, is written as ID3v2.3.
  void writeV2Tag(const QString& fileName);
  // Both tags at once, for walks over many files: the ID3v2 tag with the
  // items and the ID3v1 fields go into one copy of the file, which the batch
  // puts in the file's place together with others (each file is the old or
  // the new one whenever the process ends). Where no copy can be used, the
  // two tags are written as writeV2Tag and writeV1Tag write them.
  void writeTags(const QString& fileName, TagWriteBatch& batch);

  // ID3v1 text fields. Texts longer than their field are cut when written.
  const QString& title() const { return title_; }
  void setTitle(const QString& v) { title_ = v; }
  const QString& artist() const { return artist_; }
  void setArtist(const QString& v) { artist_ = v; }
  const QString& album() const { return album_; }
  void setAlbum(const QString& v) { album_ = v; }
  // The year field is a 4-byte text, kept as written (the tempo tools store
  // the tempo times ten there).
  const QString& year() const { return year_; }
  void setYear(const QString& v) { year_ = v; }
  const QString& comment() const { return comment_; }
  void setComment(const QString& v) { comment_ = v; }
  int genre() const { return genre_; }
  void setGenre(int v) { genre_ = v & 0xFF; }

  // True when the last full load found an ID3v2 tag.
  bool hasV2Tag() const { return hasV2_; }
  // ID3v2 major version found by the last full load (3 or 4; 0 without a tag).
  int v2Version() const { return v2Version_; }
  // Text of the first ID3v2 frame with that ID ("TIT2", "TPE1", ...); empty
  // when the loaded tag has no such frame.
  QString frameText(const QString& frameId) const { return frames_.value(frameId); }
  // True when the loaded tag has a frame with that ID.
  bool hasFrame(const QString& frameId) const { return frames_.contains(frameId); }
  // Gives the first text frame with that ID (TPE1, TIT2, TBPM, ...) a new
  // text at the next ID3v2 write. Only a frame the loaded tag already has
  // is changed: no frame is added, and other frames stay as they are.
  void setFrameText(const QString& frameId, const QString& text);
  // Frame texts set since the last load or write.
  bool frameTextsChanged() const { return !frameEdits_.isEmpty(); }

  // The ordered user text items of the loaded ID3v2 tag. (TagLib reads an
  // item whose description is empty as a description without value; this
  // program writes no such item.)
  const QList<UserTextItem>& userTextItems() const { return items_; }
  int userTextItemCount() const { return static_cast<int>(items_.size()); }
  // Item n, counted from 1; error 9 outside 1..count.
  const UserTextItem& userTextItem(int n) const;
  void clearUserTextItems() { items_.clear(); }
  // Appends one item; the value comes first, as callers list them.
  void addUserTextItem(const QString& value, const QString& description) {
    items_.append(UserTextItem{description, value});
  }

 private:
  struct V2Plan;
  V2Plan planV2(const QString& fileName) const;
  // The new ID3v2 tag over the old one's bytes, when that is one small write
  // and the ID3v1 tag stays as it is; false when the file needs a copy.
  static bool writeOverOldTag(const QString& fileName, const V2Plan& plan, const QByteArray& v1,
                              TagWriteBatch& batch);
  static void logDropped(const QString& fileName, const V2Plan& plan);
  void loadV1(const QString& fileName);
  // Takes the fields from a 128-byte ID3v1 block (nullptr: the file has none).
  void applyV1(const char* block);
  QByteArray v1Block() const;
  void storedV1(const QByteArray& block);

  QString title_, artist_, album_, year_, comment_;
  int genre_ = kNoGenre;
  int track_ = 0;  // ID3v1.1 track byte; kept while the comment leaves room for it
  bool hasV2_ = false;
  int v2Version_ = 0;
  QMap<QString, QString> frames_;
  QMap<QString, QString> frameEdits_;
  QList<UserTextItem> items_;
  // The items as the last full load found them: a write that leaves them
  // as they were does not rewrite another program's TXXX frames.
  QList<UserTextItem> loadedItems_;
  QString loadedFile_;
  // The file now holds what the editor holds.
  void v2Stored(const QString& fileName) {
    loadedItems_ = items_;
    loadedFile_ = fileName;
    frameEdits_.clear();
  }
  // The last full load of a small file, kept for a rewrite that follows it
  // (used only while the file is unchanged; a copy of the editor starts
  // without it).
  struct Parsed;
  struct ParsedCache {
    std::shared_ptr<Parsed> p;
    ParsedCache() = default;
    ParsedCache(const ParsedCache&) {}
    ParsedCache& operator=(const ParsedCache&) {
      p.reset();
      return *this;
    }
  };
  mutable ParsedCache parsed_;
};

}  // namespace tvd
