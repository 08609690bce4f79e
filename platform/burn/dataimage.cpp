#include "platform/burn/dataimage.h"

#include "platform/burn/burnheaders.h"

#include <fcntl.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QPair>
#include <mutex>

namespace tvd::burner {

QString takeImageMessages() {
  QString text;
  char msg[4096];
  char severity[80];
  int code = 0, imgid = 0;
  while (iso_obtain_msgs(const_cast<char*>("MISHAP"), &code, &imgid, msg, severity) > 0) {
    if (!text.isEmpty()) text += '\n';
    text += QString::fromLocal8Bit(msg);
  }
  return text;
}

QString imageReadFailure() { return imageReadFailure(takeImageMessages()); }

QString imageReadFailure(const QString& why) {
  // The library quotes the file it could not read.
  const int a = why.indexOf('"');
  const int b = a >= 0 ? why.indexOf('"', a + 1) : -1;
  if (b > a + 1) return "Error reading file: " + why.mid(a + 1, b - a - 1);
  return why.isEmpty() ? QStringLiteral("A file of the image could not be read") : why;
}

bool initBurnLibraries() {
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] {
    ok = iso_init() >= 0 && burn_initialize() == 1;
    // Quiet libraries: our layer reports failures in its own words. A file
    // that cannot be read while an image is made stops the image (libisofs
    // would put zeros in its place) and its message, naming the file, is
    // kept for the report.
    iso_set_abort_severity(const_cast<char*>("MISHAP"));
    iso_set_msgs_severities(const_cast<char*>("MISHAP"), const_cast<char*>("NEVER"), const_cast<char*>(""));
    burn_msgs_set_severities(const_cast<char*>("ALL"), const_cast<char*>("NEVER"), const_cast<char*>(""));
  });
  return ok;
}

namespace {

QString isoPathOf(const QString& key) {
  QString p = key;
  p.replace('\\', '/');
  return p.isEmpty() ? QStringLiteral("/") : p;
}

IsoNode* asNode(void* p) { return static_cast<IsoNode*>(p); }

QString nodeName(IsoNode* n) { return QString::fromUtf8(iso_node_get_name(n)); }

IsoWriteOpts* makeWriteOpts(const ImageOptions& o) {
  IsoWriteOpts* opts = nullptr;
  if (iso_write_opts_new(&opts, 0) < 0) return nullptr;
  iso_write_opts_set_iso_level(opts, o.isoLevel1 ? 1 : 2);
  // Rock Ridge as well, so Linux systems see the full names.
  iso_write_opts_set_rockridge(opts, 1);
  iso_write_opts_set_joliet(opts, o.joliet ? 1 : 0);
  iso_write_opts_set_relaxed_vol_atts(opts, 1);
  iso_write_opts_set_always_gmt(opts, 1);
  iso_write_opts_set_fifo_size(opts, 16384);  // 32 MB between the image maker and its reader
  if (o.startBlock > 0) {
    iso_write_opts_set_appendable(opts, 1);
    iso_write_opts_set_ms_block(opts, o.startBlock);
  }
  return opts;
}

// A file of this computer read for the image in large blocks. libisofs's
// own file stream makes one read() per 2 KB sector; this one reads 1 MB at a
// time and hands the library its sectors from memory. It wraps the library's
// stream of the same file (kept as its input stream), so the file keeps its
// identity, its place in the image and its name in the library's messages.
// A file that cannot be opened or read, or that is shorter or longer than it
// was when added, is an error: the image stops, it never holds zeros or a
// cut file.
constexpr size_t kSourceReadBlock = 1024 * 1024;

// libisofs's stream object: its member named `class` keeps the library's own
// declaration out of C++, so the layout is repeated here.
struct StreamObject {
  IsoStreamIface* iface;
  int refcount;
  void* data;
};

struct LargeReadFile {
  IsoStream* original = nullptr;  // the library's stream of the file
  QByteArray path;
  off_t size = 0;  // as added; the image is laid out for this size
  int fd = -1;
  char* block = nullptr;
  size_t have = 0, at = 0;  // bytes in `block`, bytes of them handed out
  off_t fetched = 0;        // bytes read from the file so far
};

LargeReadFile* fileOf(IsoStream* s) { return static_cast<LargeReadFile*>(reinterpret_cast<StreamObject*>(s)->data); }

int lrOpen(IsoStream* s) {
  LargeReadFile* f = fileOf(s);
  if (f->fd >= 0) return ISO_FILE_ALREADY_OPENED;
  // Opened without waiting: a FIFO put in the file's place never blocks us.
  const int fd = ::open(f->path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == EACCES ? ISO_FILE_ACCESS_DENIED : errno == ENOENT ? ISO_FILE_DOESNT_EXIST : ISO_FILE_ERROR;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return ISO_FILE_ERROR;
  }
  f->block = static_cast<char*>(malloc(kSourceReadBlock));
  if (!f->block) {
    ::close(fd);
    return ISO_OUT_OF_MEM;
  }
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  f->fd = fd;
  f->have = f->at = 0;
  f->fetched = 0;
  // As the library's own stream says it: 2 the file grew, 3 it shrank.
  if (st.st_size != f->size) return st.st_size > f->size ? 2 : 3;
  return ISO_SUCCESS;
}

int lrClose(IsoStream* s) {
  LargeReadFile* f = fileOf(s);
  if (f->fd < 0) return ISO_FILE_NOT_OPENED;
  ::close(f->fd);
  f->fd = -1;
  free(f->block);
  f->block = nullptr;
  f->have = f->at = 0;
  return ISO_SUCCESS;
}

off_t lrSize(IsoStream* s) { return fileOf(s)->size; }

// Fills the block from the file. False when the file cannot be read, ends
// before its size, or is found longer than its size at its end.
bool lrFetch(LargeReadFile* f) {
  const size_t want = static_cast<size_t>(std::min<off_t>(kSourceReadBlock, f->size - f->fetched));
  size_t got = 0;
  while (got < want) {
    const ssize_t n = ::read(f->fd, f->block + got, want - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;  // a read error, or the file got shorter
    got += static_cast<size_t>(n);
  }
  f->fetched += static_cast<off_t>(got);
  f->have = got;
  f->at = 0;
  if (f->fetched == f->size) {
    // The whole size is read: a file that grew meanwhile would be cut.
    struct stat st {};
    if (::fstat(f->fd, &st) != 0 || st.st_size != f->size) return false;
  }
  return true;
}

int lrRead(IsoStream* s, void* buf, size_t count) {
  LargeReadFile* f = fileOf(s);
  if (f->fd < 0) return ISO_FILE_NOT_OPENED;
  auto* out = static_cast<char*>(buf);
  size_t done = 0;
  while (done < count) {
    if (f->at == f->have) {
      if (f->fetched >= f->size) break;  // the end of the file as added
      if (!lrFetch(f)) return ISO_FILE_READ_ERROR;
    }
    const size_t n = std::min(count - done, f->have - f->at);
    memcpy(out + done, f->block + f->at, n);
    f->at += n;
    done += n;
  }
  return static_cast<int>(done);
}

int lrRepeatable(IsoStream*) { return 1; }

void lrId(IsoStream* s, unsigned int* fsId, dev_t* devId, ino_t* inoId) {
  iso_stream_get_id(fileOf(s)->original, fsId, devId, inoId);
}

void lrFree(IsoStream* s) {
  LargeReadFile* f = fileOf(s);
  if (f->fd >= 0) lrClose(s);
  iso_stream_unref(f->original);
  delete f;
}

int lrUpdateSize(IsoStream* s) {
  LargeReadFile* f = fileOf(s);
  const int rc = iso_stream_update_size(f->original);
  if (rc >= 0) f->size = iso_stream_get_size(f->original);
  return rc < 0 ? rc : ISO_SUCCESS;
}

IsoStream* lrInput(IsoStream* s, int) { return fileOf(s)->original; }

// Version 2: update_size and get_input_stream, no comparison of its own (the
// library compares such streams by their identity, the original's).
IsoStreamIface largeReadClass = {2, {'u', 's', 'e', 'r'}, lrOpen, lrClose, lrSize, lrRead, lrRepeatable, lrId,
                                 lrFree, lrUpdateSize, lrInput, nullptr, nullptr};

// A stream reading `original`'s file at `path` in large blocks; takes over
// the caller's reference to `original`. Null when out of memory.
IsoStream* largeReadStream(IsoStream* original, const QByteArray& path) {
  // libisofs frees the stream object itself with free(): it comes from calloc.
  auto* s = static_cast<StreamObject*>(calloc(1, sizeof(StreamObject)));
  if (!s) return nullptr;
  auto* f = new LargeReadFile;
  f->original = original;
  f->path = path;
  f->size = iso_stream_get_size(original);
  s->iface = &largeReadClass;
  s->refcount = 1;
  s->data = f;
  return reinterpret_cast<IsoStream*>(s);
}

// The path on this computer of a file's source, through any wrapping
// streams; null for imported files. Freed by the caller with free().
char* sourcePathOf(IsoStream* s) {
  while (s) {
    IsoStream* input = iso_stream_get_input_stream(s, 0);
    if (!input) break;
    s = input;
  }
  return s ? iso_stream_get_source_path(s, 0) : nullptr;
}

struct ReaderSource {
  DataImage::BlockReader read;
};

int dsOpen(IsoDataSource*) { return ISO_SUCCESS; }
int dsClose(IsoDataSource*) { return ISO_SUCCESS; }
int dsRead(IsoDataSource* src, uint32_t lba, uint8_t* buffer) {
  auto* r = static_cast<ReaderSource*>(src->data);
  return r->read(lba, buffer) ? ISO_SUCCESS : ISO_DATA_SOURCE_FAILURE;
}
void dsFree(IsoDataSource* src) { delete static_cast<ReaderSource*>(src->data); }

}  // namespace

DataImage::DataImage() {
  initBurnLibraries();
  clear();
}

DataImage::~DataImage() {
  if (image_) iso_image_unref(image_);
}

void DataImage::clear() {
  if (image_) iso_image_unref(image_);
  image_ = nullptr;
  iso_image_new("NEW_DISC", &image_);
  // Never store ACLs or extended attributes of the user's files on a disc.
  iso_image_set_ignore_aclea(image_, 3);
  cachedBlocks_ = -1;
}

QString DataImage::normaliseKey(const QString& imagePath) {
  QString k = imagePath;
  k.replace('/', '\\');
  while (k.contains("\\\\")) k.replace("\\\\", "\\");
  if (!k.startsWith('\\')) k.prepend('\\');
  if (k.size() > 1 && k.endsWith('\\')) k.chop(1);
  return k;
}

QString DataImage::parentOf(const QString& key) {
  const int i = key.lastIndexOf('\\');
  return i <= 0 ? QStringLiteral("\\") : key.left(i);
}

QString DataImage::nameOf(const QString& key) { return key.mid(key.lastIndexOf('\\') + 1); }

static QString childKey(const QString& parent, const QString& name) {
  return parent == "\\" ? "\\" + name : parent + "\\" + name;
}

void* DataImage::nodeFor(const QString& key) const {
  IsoNode* node = nullptr;
  const QByteArray p = isoPathOf(normaliseKey(key)).toUtf8();
  if (iso_tree_path_to_node(image_, p.constData(), &node) != 1) return nullptr;
  return node;
}

bool DataImage::exists(const QString& key) const { return nodeFor(key) != nullptr; }

bool DataImage::isDirectory(const QString& key) const {
  IsoNode* n = asNode(nodeFor(key));
  return n && iso_node_get_type(n) == LIBISO_DIR;
}

void* DataImage::ensureDir(const QString& key, QList<ImageItem>* added, QString* error) {
  if (key == "\\") return iso_image_get_root(image_);
  if (IsoNode* n = asNode(nodeFor(key))) {
    if (iso_node_get_type(n) == LIBISO_DIR) return n;
    if (error) *error = "A file of that name is in the way: " + key;
    return nullptr;
  }
  auto* parent = static_cast<IsoDir*>(ensureDir(parentOf(key), added, error));
  if (!parent) return nullptr;
  IsoDir* dir = nullptr;
  const QByteArray name = nameOf(key).toUtf8();
  if (iso_tree_add_new_dir(parent, name.constData(), &dir) < 0) {
    if (error) *error = "Cannot add the folder " + key;
    return nullptr;
  }
  cachedBlocks_ = -1;
  if (added) added->append({parentOf(key), key, nameOf(key), true, QDateTime::currentDateTime(), 0});
  return dir;
}

bool DataImage::addFile(const QString& imagePath, const QString& sourceFile, QList<ImageItem>* added, QString* error) {
  return addFileAsked(imagePath, sourceFile, added, error, true);
}

bool DataImage::addFileAsked(const QString& imagePath, const QString& sourceFile, QList<ImageItem>* added,
                             QString* error, bool ask) {
  const QString key = normaliseKey(imagePath);
  if (key == "\\" || nameOf(key).isEmpty()) {
    if (error) *error = "No file name given";
    return false;
  }
  // Only regular files go on a disc; a reader never blocks on a FIFO.
  const QByteArray src = QFile::encodeName(sourceFile);
  struct stat st {};
  if (::stat(src.constData(), &st) != 0 || !S_ISREG(st.st_mode)) {
    if (error) *error = "Not a readable file: " + sourceFile;
    return false;
  }
  auto* parent = static_cast<IsoDir*>(ensureDir(parentOf(key), added, error));
  if (!parent) return false;
  if (IsoNode* old = asNode(nodeFor(key))) {
    if (iso_node_get_type(old) == LIBISO_DIR) {
      if (error) *error = "A folder of that name is in the way: " + key;
      return false;
    }
    // A file of the disc's last session is the user's earlier backup: it is
    // replaced only when the user agrees; otherwise it stays as it is.
    if (ask && replaceImported_ && isImportedFile(key) && !replaceImported_(key, sourceFile)) return true;
    iso_node_remove(old);
  }
  IsoNode* node = nullptr;
  const QByteArray name = nameOf(key).toUtf8();
  const int rc = iso_tree_add_new_node(image_, parent, name.constData(), src.constData(), &node);
  if (rc < 0) {
    if (error) *error = QString::fromUtf8(iso_error_to_msg(rc));
    return false;
  }
  // The library's node holds the file's attributes and its own stream; the
  // node put in its place reads the same file in large blocks.
  IsoStream* original = iso_file_get_stream(reinterpret_cast<IsoFile*>(node));
  iso_stream_ref(original);
  const mode_t permissions = iso_node_get_permissions(node);
  const uid_t uid = iso_node_get_uid(node);
  const gid_t gid = iso_node_get_gid(node);
  const time_t atime = iso_node_get_atime(node), mtime = iso_node_get_mtime(node), ctime = iso_node_get_ctime(node);
  const int hidden = iso_node_get_hidden(node);
  const int weight = iso_file_get_sort_weight(reinterpret_cast<IsoFile*>(node));
  iso_node_remove(node);
  char* opened = iso_stream_get_source_path(original, 0);  // the path as the library resolved it
  IsoStream* stream = largeReadStream(original, opened ? QByteArray(opened) : src);
  free(opened);
  IsoFile* file = nullptr;
  const int frc = stream ? iso_tree_add_new_file(parent, name.constData(), stream, &file) : ISO_OUT_OF_MEM;
  if (frc < 0) {
    if (stream) iso_stream_unref(stream);
    else iso_stream_unref(original);
    if (error) *error = QString::fromUtf8(iso_error_to_msg(frc));
    return false;
  }
  node = reinterpret_cast<IsoNode*>(file);
  iso_node_set_permissions(node, permissions);
  iso_node_set_uid(node, uid);
  iso_node_set_gid(node, gid);
  iso_node_set_atime(node, atime);
  iso_node_set_mtime(node, mtime);
  iso_node_set_ctime(node, ctime);
  iso_node_set_hidden(node, hidden);
  iso_node_set_sort_weight(node, weight);
  cachedBlocks_ = -1;
  if (added)
    added->append({parentOf(key), key, nameOf(key), false,
                   QDateTime::fromSecsSinceEpoch(st.st_mtime), static_cast<qint64>(st.st_size)});
  return true;
}

bool DataImage::addFolder(const QString& imagePath, const QString& sourceFolder, QList<ImageItem>* added,
                          QString* error) {
  QString source = sourceFolder;
  // Callers may name the folder's contents with a wildcard.
  for (const char* tail : {"/*.*", "\\*.*", "/*"})
    if (source.endsWith(QLatin1String(tail))) source.chop(static_cast<int>(strlen(tail)));
  const QString key = normaliseKey(imagePath);
  struct stat st {};
  if (::lstat(QFile::encodeName(source).constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    if (error) *error = "Not a folder: " + source;
    return false;
  }
  void* dir = ensureDir(key, added, error);
  if (!dir) return false;
  return addFolderRec(dir, key, source, added, error, 0);
}

bool DataImage::addFolderRec(void* dir, const QString& key, const QString& source, QList<ImageItem>* added,
                             QString* error, int depth) {
  if (depth > 64) return true;  // deeper than any disc can hold
  QDir d(source);
  const QFileInfoList entries =
      d.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
  bool ok = true;
  for (const QFileInfo& fi : entries) {
    struct stat st {};
    if (::lstat(QFile::encodeName(fi.absoluteFilePath()).constData(), &st) != 0) continue;
    const QString k = childKey(key, fi.fileName());
    if (S_ISDIR(st.st_mode)) {
      void* sub = ensureDir(k, added, error);
      if (!sub || !addFolderRec(sub, k, fi.absoluteFilePath(), added, error, depth + 1)) ok = false;
    } else if (S_ISREG(st.st_mode)) {
      if (!addFile(k, fi.absoluteFilePath(), added, error)) ok = false;
    }
    // Links, FIFOs, sockets and devices are left out.
  }
  (void)dir;
  return ok;
}

bool DataImage::removeItem(const QString& key, ImageItem* removed) {
  const QString k = normaliseKey(key);
  if (k == "\\") return false;
  IsoNode* n = asNode(nodeFor(k));
  if (!n) return false;
  if (removed) {
    removed->key = k;
    removed->parentKey = parentOf(k);
    removed->name = nameOf(k);
    removed->isDirectory = iso_node_get_type(n) == LIBISO_DIR;
  }
  if (iso_node_remove(n) < 0) return false;
  cachedBlocks_ = -1;
  return true;
}

bool DataImage::rename(const QString& key, const QString& newName, QString* newKey) {
  const QString k = normaliseKey(key);
  if (k == "\\" || newName.isEmpty() || newName.contains('\\') || newName.contains('/')) return false;
  IsoNode* n = asNode(nodeFor(k));
  if (!n) return false;
  const QString target = childKey(parentOf(k), newName);
  if (target != k && exists(target)) return false;
  const QByteArray name = newName.toUtf8();
  if (iso_image_set_node_name(image_, n, name.constData(), 0) < 0) return false;
  cachedBlocks_ = -1;
  if (newKey) *newKey = target;
  return true;
}

QList<ImageItem> DataImage::list(const QString& key) const {
  QList<ImageItem> dirs, files;
  const QString k = normaliseKey(key);
  IsoNode* n = asNode(nodeFor(k));
  if (!n || iso_node_get_type(n) != LIBISO_DIR) return {};
  IsoDirIter* it = nullptr;
  if (iso_dir_get_children(reinterpret_cast<IsoDir*>(n), &it) < 0) return {};
  IsoNode* child = nullptr;
  while (iso_dir_iter_next(it, &child) == 1) {
    ImageItem item;
    item.parentKey = k;
    item.name = nodeName(child);
    item.key = childKey(k, item.name);
    item.isDirectory = iso_node_get_type(child) == LIBISO_DIR;
    item.date = QDateTime::fromSecsSinceEpoch(iso_node_get_mtime(child));
    if (iso_node_get_type(child) == LIBISO_FILE)
      item.bytes = static_cast<qint64>(iso_file_get_size(reinterpret_cast<IsoFile*>(child)));
    (item.isDirectory ? dirs : files).append(item);
  }
  iso_dir_iter_free(it);
  auto byName = [](const ImageItem& a, const ImageItem& b) { return a.name < b.name; };
  std::sort(dirs.begin(), dirs.end(), byName);
  std::sort(files.begin(), files.end(), byName);
  return dirs + files;
}

QString DataImage::sourceOf(const QString& key) const {
  IsoNode* n = asNode(nodeFor(key));
  if (!n || iso_node_get_type(n) != LIBISO_FILE) return {};
  char* path = sourcePathOf(iso_file_get_stream(reinterpret_cast<IsoFile*>(n)));
  if (!path) return {};
  QString result = QFile::decodeName(path);
  free(path);
  // Imported files have no path of their own on this machine.
  return QFileInfo(result).isAbsolute() && QFileInfo::exists(result) ? result : QString();
}

namespace {
// Every file node below `dir`, depth first.
void forEachFile(IsoDir* dir, const std::function<bool(IsoFile*)>& visit) {
  IsoDirIter* it = nullptr;
  if (iso_dir_get_children(dir, &it) < 0) return;
  IsoNode* child = nullptr;
  bool go = true;
  while (go && iso_dir_iter_next(it, &child) == 1) {
    if (iso_node_get_type(child) == LIBISO_DIR) forEachFile(reinterpret_cast<IsoDir*>(child), visit);
    else if (iso_node_get_type(child) == LIBISO_FILE) go = visit(reinterpret_cast<IsoFile*>(child));
  }
  iso_dir_iter_free(it);
}

bool isImported(IsoFile* f) {
  uint32_t lba = 0;
  return iso_file_get_old_image_lba(f, &lba, 0) == 1;
}
}  // namespace

bool DataImage::isImportedFile(const QString& key) const {
  IsoNode* n = asNode(nodeFor(key));
  return n && iso_node_get_type(n) == LIBISO_FILE && isImported(reinterpret_cast<IsoFile*>(n));
}

QByteArray DataImage::utf8Prefix(const QString& text, int maxBytes) {
  QByteArray out;
  for (const uint cp : text.toUcs4()) {
    const QByteArray one = QString::fromUcs4(reinterpret_cast<const char32_t*>(&cp), 1).toUtf8();
    if (out.size() + one.size() > maxBytes) break;
    out += one;
  }
  return out;
}

bool DataImage::hasImportedFiles() const {
  bool found = false;
  forEachFile(iso_image_get_root(image_), [&](IsoFile* f) {
    found = isImported(f);
    return !found;
  });
  return found;
}

QString DataImage::unreadableSource() const {
  QString bad;
  forEachFile(iso_image_get_root(image_), [&](IsoFile* f) {
    if (isImported(f)) return true;
    char* path = sourcePathOf(iso_file_get_stream(f));
    if (!path) return true;
    const QByteArray name(path);
    free(path);
    // Opened without waiting: a FIFO put in a file's place never blocks us.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    char probe = 0;
    const bool ok = fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                    static_cast<uint64_t>(st.st_size) == static_cast<uint64_t>(iso_file_get_size(f)) &&
                    (st.st_size == 0 || ::pread(fd, &probe, 1, 0) == 1);
    if (fd >= 0) ::close(fd);
    if (!ok) bad = QFile::decodeName(name);
    return ok;
  });
  return bad;
}

void DataImage::count(void* dir, int* files, int* dirs) const {
  IsoDirIter* it = nullptr;
  if (iso_dir_get_children(static_cast<IsoDir*>(dir), &it) < 0) return;
  IsoNode* child = nullptr;
  while (iso_dir_iter_next(it, &child) == 1) {
    if (iso_node_get_type(child) == LIBISO_DIR) {
      ++*dirs;
      count(child, files, dirs);
    } else {
      ++*files;
    }
  }
  iso_dir_iter_free(it);
}

int DataImage::fileCount() const {
  int f = 0, d = 0;
  count(iso_image_get_root(image_), &f, &d);
  return f;
}

int DataImage::directoryCount() const {
  int f = 0, d = 0;
  count(iso_image_get_root(image_), &f, &d);
  return d;
}

burn_source* DataImage::createSource(const ImageOptions& options, QString* error) {
  // The volume field holds 32 bytes: a name in other letters than ASCII is
  // cut before the character that would not fit whole.
  const QByteArray vol = utf8Prefix(volumeId_, 32);
  iso_image_set_volume_id(image_, vol.constData());
  IsoWriteOpts* opts = makeWriteOpts(options);
  if (!opts) {
    if (error) *error = "Out of memory";
    return nullptr;
  }
  burn_source* src = nullptr;
  const int rc = iso_image_create_burn_source(image_, opts, &src);
  iso_write_opts_free(opts);
  if (rc < 0) {
    if (error) *error = QString::fromUtf8(iso_error_to_msg(rc));
    return nullptr;
  }
  return src;
}

int64_t DataImage::sizeBlocks(const ImageOptions& options) {
  if (cachedBlocks_ >= 0 && cachedFor_.joliet == options.joliet && cachedFor_.isoLevel1 == options.isoLevel1 &&
      cachedFor_.startBlock == options.startBlock)
    return cachedBlocks_;
  burn_source* src = createSource(options, nullptr);
  if (!src) return 0;
  const off_t bytes = src->get_size(src);
  // Only the layout was wanted: stop the generator before it reads any file.
  src->cancel(src);
  burn_source_free(src);
  takeImageMessages();  // the stop is no failure
  cachedBlocks_ = bytes / 2048;
  cachedFor_ = options;
  return cachedBlocks_;
}

void DataImage::collectFiles(void* dir, const QString& key, QList<QPair<QString, QString>>* out) const {
  for (const ImageItem& item : list(key)) {
    if (item.isDirectory) {
      out->append({item.key, QString()});
      collectFiles(nullptr, item.key, out);
    } else if (const QString source = sourceOf(item.key); !source.isEmpty()) {
      out->append({item.key, source});
    }
  }
  (void)dir;
}

bool DataImage::importSession(BlockReader readBlock, uint32_t startBlock, ReplaceQuestion replace, QString* error) {
  QList<QPair<QString, QString>> present;
  collectFiles(nullptr, "\\", &present);

  // libisofs releases the source itself with free(): it must come from calloc.
  auto* src = static_cast<IsoDataSource*>(calloc(1, sizeof(IsoDataSource)));
  if (!src) {
    if (error) *error = "Out of memory";
    return false;
  }
  src->version = 0;
  src->refcount = 1;
  src->open = dsOpen;
  src->close = dsClose;
  src->read_block = dsRead;
  src->free_data = dsFree;
  src->data = new ReaderSource{std::move(readBlock)};

  IsoImage* fresh = nullptr;
  iso_image_new("NEW_DISC", &fresh);
  iso_image_set_ignore_aclea(fresh, 3);
  IsoReadOpts* ropts = nullptr;
  iso_read_opts_new(&ropts, 0);
  iso_read_opts_set_start_block(ropts, startBlock);
  const int rc = iso_image_import(fresh, src, ropts, nullptr);
  iso_read_opts_free(ropts);
  iso_data_source_unref(src);
  if (rc < 0) {
    iso_image_unref(fresh);
    if (error) *error = QString::fromUtf8(iso_error_to_msg(rc));
    return false;
  }
  IsoImage* old = image_;
  image_ = fresh;
  cachedBlocks_ = -1;
  if (const char* v = iso_image_get_volume_id(image_)) volumeId_ = QString::fromUtf8(v);

  // Put back what the user had added, asking before an imported file goes.
  // Files of an earlier import have no source here and are not carried over;
  // folders are merged.
  for (const auto& [key, source] : present) {
    if (source.isEmpty()) {
      if (!exists(key)) ensureDir(key, nullptr, nullptr);
    } else if (!exists(key) || (!isDirectory(key) && replace && replace(key, source))) {
      addFileAsked(key, source, nullptr, nullptr, false);  // asked just above
    }
  }
  iso_image_unref(old);
  return true;
}

}  // namespace tvd::burner
