#pragma once
// The data disc image: a tree of folders and files kept by libisofs, addressed
// by keys ("\" is the root, "\Music\a.mp3" a file in the folder "\Music").
// It measures itself and produces the image stream the burner writes.
#include <QDateTime>
#include <QList>
#include <QString>
#include <cstdint>
#include <functional>

struct burn_source;
struct Iso_Image;
struct iso_data_source;

namespace tvd::burner {

struct ImageItem {
  QString parentKey;
  QString key;
  QString name;
  bool isDirectory = false;
  QDateTime date;
  qint64 bytes = 0;
};

struct ImageOptions {
  bool joliet = true;
  bool isoLevel1 = false;   // false: ISO 9660 level 2
  uint32_t startBlock = 0;  // where the session starts on the disc (multi-session)
};

class DataImage {
 public:
  DataImage();
  ~DataImage();
  DataImage(const DataImage&) = delete;
  DataImage& operator=(const DataImage&) = delete;

  // Empties the tree; the volume identifier is kept.
  void clear();
  QString volumeIdentifier() const { return volumeId_; }
  void setVolumeIdentifier(const QString& id) { volumeId_ = id; }

  // A key for an image path: "\" separators, a leading "\" added, no trailing one.
  static QString normaliseKey(const QString& imagePath);
  static QString parentOf(const QString& key);
  static QString nameOf(const QString& key);

  // Adds one file under its image path, making missing folders on the way.
  // An existing file of that path is replaced; one imported from a disc's
  // session only when the replace question (if set) says so, otherwise it
  // stays and nothing is added. `added` receives every new item.
  bool addFile(const QString& imagePath, const QString& sourceFile, QList<ImageItem>* added, QString* error);
  // Adds a folder and everything below it. Links are not followed and are
  // left out, as are FIFOs, sockets and devices.
  bool addFolder(const QString& imagePath, const QString& sourceFolder, QList<ImageItem>* added, QString* error);
  bool removeItem(const QString& key, ImageItem* removed);
  // Renames the item; returns its new key through `newKey`.
  bool rename(const QString& key, const QString& newName, QString* newKey);
  bool exists(const QString& key) const;
  bool isDirectory(const QString& key) const;
  // The items directly inside a folder, folders first, each group by name.
  QList<ImageItem> list(const QString& key) const;
  // The source file of a file item ("" for imported ones or folders).
  QString sourceOf(const QString& key) const;
  // True when a file of the image comes from an imported session: its bytes
  // are read from the disc it was imported from when the image is written.
  bool hasImportedFiles() const;
  // Checks that every file added from this computer can still be read as it
  // was added (there, a regular file, the same size). Returns the first that
  // cannot, "" when all can: a write never puts zeros in place of a file.
  QString unreadableSource() const;

  int fileCount() const;
  int directoryCount() const;  // folders below the root
  // Size of the written image in 2048-byte blocks for the options given.
  int64_t sizeBlocks(const ImageOptions& options);

  // The image stream for writing; the caller frees it with burn_source_free.
  burn_source* createSource(const ImageOptions& options, QString* error);

  // Replaces the tree by the image found at `startBlock` of `readBlock`'s
  // medium and adds the present items on top. Before a present file replaces
  // an imported one of the same path, `replace` is asked (existing, new).
  using BlockReader = std::function<bool(uint32_t lba, uint8_t* buffer)>;
  using ReplaceQuestion = std::function<bool(const QString& existingKey, const QString& newSource)>;
  bool importSession(BlockReader readBlock, uint32_t startBlock, ReplaceQuestion replace, QString* error);
  // Asked before a file added later replaces an imported one of the same path.
  void setReplaceQuestion(ReplaceQuestion replace) { replaceImported_ = std::move(replace); }
  bool isImportedFile(const QString& key) const;

  // The first `maxBytes` bytes of the text's UTF-8 form, never cutting a character.
  static QByteArray utf8Prefix(const QString& text, int maxBytes);

 private:
  void* nodeFor(const QString& key) const;
  void* ensureDir(const QString& key, QList<ImageItem>* added, QString* error);
  bool addFolderRec(void* dir, const QString& key, const QString& source, QList<ImageItem>* added, QString* error,
                    int depth);
  void count(void* dir, int* files, int* dirs) const;
  void collectFiles(void* dir, const QString& key, QList<QPair<QString, QString>>* out) const;
  bool addFileAsked(const QString& imagePath, const QString& sourceFile, QList<ImageItem>* added, QString* error,
                    bool ask);
  Iso_Image* image_ = nullptr;
  ReplaceQuestion replaceImported_;
  QString volumeId_ = QStringLiteral("New Disc");
  int64_t cachedBlocks_ = -1;
  ImageOptions cachedFor_;
};

// One-time library set-up for both libisofs and libburn; safe to call often.
bool initBurnLibraries();
// The image library's messages of a failure since the last call (a file
// that could not be read names itself there); "" when there are none.
QString takeImageMessages();
// The same as one line for the user: "Error reading file: " and the file
// when the library named one.
QString imageReadFailure();
QString imageReadFailure(const QString& messages);

}  // namespace tvd::burner
