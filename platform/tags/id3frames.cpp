#include "platform/tags/id3frames.h"

#include "platform/tags/owntagmarker.h"

#include <QStringList>
#include <algorithm>
#include <vector>

namespace tvd::tagio {

namespace {

constexpr int kHeader = 10;
constexpr qsizetype kMinPadding = 1024;
constexpr qsizetype kMaxPadding = 1024 * 1024;
// Longest lists aligned item by item; longer ones are rendered by TagLib.
constexpr qsizetype kMaxAligned = 512;

unsigned int synchSafe(const char* b) {
  return (static_cast<unsigned>(static_cast<unsigned char>(b[0])) << 21) |
         (static_cast<unsigned>(static_cast<unsigned char>(b[1])) << 14) |
         (static_cast<unsigned>(static_cast<unsigned char>(b[2])) << 7) |
         static_cast<unsigned>(static_cast<unsigned char>(b[3]));
}

bool isSynchSafe(const char* b) {
  return ((b[0] | b[1] | b[2] | b[3]) & 0x80) == 0;
}

unsigned int plain(const char* b) {
  return (static_cast<unsigned>(static_cast<unsigned char>(b[0])) << 24) |
         (static_cast<unsigned>(static_cast<unsigned char>(b[1])) << 16) |
         (static_cast<unsigned>(static_cast<unsigned char>(b[2])) << 8) |
         static_cast<unsigned>(static_cast<unsigned char>(b[3]));
}

void putSynchSafe(char* b, unsigned int n) {
  b[0] = static_cast<char>((n >> 21) & 0x7f);
  b[1] = static_cast<char>((n >> 14) & 0x7f);
  b[2] = static_cast<char>((n >> 7) & 0x7f);
  b[3] = static_cast<char>(n & 0x7f);
}

void putPlain(char* b, unsigned int n) {
  b[0] = static_cast<char>((n >> 24) & 0xff);
  b[1] = static_cast<char>((n >> 16) & 0xff);
  b[2] = static_cast<char>((n >> 8) & 0xff);
  b[3] = static_cast<char>(n & 0xff);
}

bool validId(const char* id) {
  for (int i = 0; i < 4; ++i)
    if (!((id[i] >= 'A' && id[i] <= 'Z') || (id[i] >= '0' && id[i] <= '9'))) return false;
  return true;
}

bool isLatin1(const QString& s) {
  return std::all_of(s.begin(), s.end(), [](QChar c) { return c.unicode() <= 0xFF; });
}

// A frame with the given body; flags cleared.
QByteArray frame(const QByteArray& id, const QByteArray& body, int major) {
  QByteArray out(kHeader, '\0');
  std::copy(id.begin(), id.begin() + 4, out.begin());
  if (major == 4)
    putSynchSafe(out.data() + 4, static_cast<unsigned>(body.size()));
  else
    putPlain(out.data() + 4, static_cast<unsigned>(body.size()));
  return out + body;
}

// Latin-1 where it suffices, else UTF-16 with a byte order mark, which
// both versions read; `parts` joined by the encoding's NUL.
QByteArray encodedText(const QStringList& parts) {
  const bool latin1 = std::all_of(parts.begin(), parts.end(), isLatin1);
  QByteArray out(1, latin1 ? '\0' : '\1');
  for (qsizetype i = 0; i < parts.size(); ++i) {
    if (i > 0) out.append(latin1 ? 1 : 2, '\0');
    if (latin1) {
      out.append(parts[i].toLatin1());
    } else {
      out.append("\xFF\xFE", 2);
      for (QChar c : parts[i]) {
        out.append(static_cast<char>(c.unicode() & 0xFF));
        out.append(static_cast<char>(c.unicode() >> 8));
      }
    }
  }
  return out;
}

QString decode(const QByteArray& b, int encoding) {
  switch (encoding) {
    case 0: return QString::fromLatin1(b);
    case 3: return QString::fromUtf8(b);
    case 1:
    case 2: {
      qsizetype i = 0;
      bool bigEndian = encoding == 2;
      if (encoding == 1 && b.size() >= 2) {
        const auto b0 = static_cast<unsigned char>(b[0]), b1 = static_cast<unsigned char>(b[1]);
        if (b0 == 0xFF && b1 == 0xFE) i = 2, bigEndian = false;
        else if (b0 == 0xFE && b1 == 0xFF) i = 2, bigEndian = true;
      }
      QString s;
      for (; i + 1 < b.size(); i += 2) {
        const auto hi = static_cast<unsigned char>(b[bigEndian ? i : i + 1]);
        const auto lo = static_cast<unsigned char>(b[bigEndian ? i + 1 : i]);
        s.append(QChar(static_cast<char16_t>((hi << 8) | lo)));
      }
      return s;
    }
    default: return QString();
  }
}

}  // namespace

std::optional<QList<RawFrame>> rawFrames(const QByteArray& tag) {
  if (tag.size() < kHeader || !tag.startsWith("ID3")) return std::nullopt;
  const int major = static_cast<unsigned char>(tag[3]);
  const int flags = static_cast<unsigned char>(tag[5]);
  // Unsynchronised tags and other versions are left to TagLib.
  if ((major != 3 && major != 4) || (flags & 0x80) || !isSynchSafe(tag.constData() + 6)) return std::nullopt;
  const qsizetype bodyEnd = kHeader + static_cast<qsizetype>(synchSafe(tag.constData() + 6));
  if (bodyEnd > tag.size()) return std::nullopt;
  qsizetype pos = kHeader;
  if (flags & 0x40) {  // the extended header is left out of the new tag
    if (pos + 4 > bodyEnd) return std::nullopt;
    const qsizetype ext = major == 3 ? static_cast<qsizetype>(plain(tag.constData() + pos)) + 4
                                    : static_cast<qsizetype>(synchSafe(tag.constData() + pos));
    if (ext < 4 || pos + ext > bodyEnd) return std::nullopt;
    pos += ext;
  }
  QList<RawFrame> out;
  while (pos + kHeader <= bodyEnd && tag[pos] != '\0') {
    const char* f = tag.constData() + pos;
    if (!validId(f)) return std::nullopt;
    if (major == 4 && !isSynchSafe(f + 4)) return std::nullopt;
    const qsizetype size = major == 4 ? synchSafe(f + 4) : plain(f + 4);
    if (size > bodyEnd - pos - kHeader) return std::nullopt;
    // A v2.4 frame unsynchronised on its own is left to TagLib as well.
    if (major == 4 && (static_cast<unsigned char>(f[9]) & 0x02)) return std::nullopt;
    out.append(RawFrame{QByteArray(f, 4), tag.mid(pos, kHeader + size)});
    pos += kHeader + size;
  }
  // What follows the frames must be padding.
  for (qsizetype i = pos; i < bodyEnd; ++i)
    if (tag[i] != '\0') return std::nullopt;
  return out;
}

std::optional<UserTextItem> txxxItem(const RawFrame& frame, int major) {
  if (frame.id != "TXXX" || frame.bytes.size() < kHeader + 1) return std::nullopt;
  const auto formatFlags = static_cast<unsigned char>(frame.bytes[9]);
  if (major == 4 ? (formatFlags & 0x4F) != 0 : (formatFlags & 0xE0) != 0) return std::nullopt;
  const QByteArray body = frame.bytes.mid(kHeader);
  const int encoding = static_cast<unsigned char>(body[0]);
  if (encoding > 3) return std::nullopt;
  const bool wide = encoding == 1 || encoding == 2;
  // The texts, split at the encoding's NUL (aligned for UTF-16).
  QList<QByteArray> parts;
  qsizetype start = 1;
  for (qsizetype i = 1; i < body.size();) {
    if (wide) {
      if (i + 1 < body.size() && body[i] == '\0' && body[i + 1] == '\0') {
        parts.append(body.mid(start, i - start));
        i += 2;
        start = i;
        continue;
      }
      i += 2;
    } else {
      if (body[i] == '\0') {
        parts.append(body.mid(start, i - start));
        start = i + 1;
      }
      ++i;
    }
  }
  parts.append(body.mid(start));
  UserTextItem item;
  item.description = decode(parts.value(0), encoding);
  // Empty texts after the description count for nothing (a value ended by
  // a NUL leaves one behind it), as the editor reads them.
  QStringList values;
  for (qsizetype i = 1; i < parts.size(); ++i)
    if (!parts[i].isEmpty()) values << decode(parts[i], encoding);
  item.value = values.join(u'/');
  return item;
}

bool rebuiltTag(const QByteArray& oldTag, const QList<UserTextItem>& loaded, const QList<UserTextItem>& items,
                const QMap<QString, QString>& edits, QByteArray& out) {
  const std::optional<QList<RawFrame>> frames = rawFrames(oldTag);
  if (!frames) return false;
  const int major = static_cast<unsigned char>(oldTag[3]);

  // The TXXX frames, which must be the items the editor loaded.
  std::vector<qsizetype> txxxAt;
  QList<UserTextItem> found;
  for (qsizetype i = 0; i < frames->size(); ++i) {
    if ((*frames)[i].id != "TXXX") continue;
    const std::optional<UserTextItem> item = txxxItem((*frames)[i], major);
    if (!item) return false;
    txxxAt.push_back(i);
    found.append(*item);
  }
  if (found != loaded || found.size() > kMaxAligned || items.size() > kMaxAligned) return false;

  // The old items the new list keeps in order, other programs' first: our
  // own items are rendered anew at no loss, theirs must stay as they were
  // (another tagger may have shuffled ours in among theirs).
  const auto n = static_cast<size_t>(found.size()), m = static_cast<size_t>(items.size());
  const auto& ours = ownTagDescriptions();
  std::vector<int64_t> weight(n);
  for (size_t i = 0; i < n; ++i)
    weight[i] = std::find(ours.begin(), ours.end(), found[static_cast<qsizetype>(i)].description) != ours.end()
                    ? 1
                    : int64_t{1} << 20;
  std::vector<std::vector<int64_t>> lcs(n + 1, std::vector<int64_t>(m + 1, 0));
  for (size_t i = n; i-- > 0;)
    for (size_t j = m; j-- > 0;) {
      lcs[i][j] = std::max(lcs[i + 1][j], lcs[i][j + 1]);
      if (found[static_cast<qsizetype>(i)] == items[static_cast<qsizetype>(j)])
        lcs[i][j] = std::max(lcs[i][j], lcs[i + 1][j + 1] + weight[i]);
    }
  std::vector<int> keptAs(n, -1);  // old TXXX i -> new item j
  for (size_t i = 0, j = 0; i < n && j < m;) {
    if (found[static_cast<qsizetype>(i)] == items[static_cast<qsizetype>(j)] &&
        lcs[i][j] == lcs[i + 1][j + 1] + weight[i]) {
      keptAs[i] = static_cast<int>(j);
      ++i, ++j;
    } else if (lcs[i + 1][j] >= lcs[i][j + 1]) {
      ++i;
    } else {
      ++j;
    }
  }

  QByteArray body;
  size_t nextNew = 0;  // the first new item not yet placed
  // New items up to (not including) the new item `upTo`.
  auto placeNew = [&](size_t upTo) {
    for (; nextNew < upTo && nextNew < m; ++nextNew) {
      const UserTextItem& it = items[static_cast<qsizetype>(nextNew)];
      body.append(frame("TXXX", encodedText({it.description, it.value}), major));
    }
  };
  // The new item the next kept old TXXX frame stands for (m when none).
  auto nextKept = [&](size_t fromOld) {
    for (size_t i = fromOld; i < n; ++i)
      if (keptAs[i] >= 0) return static_cast<size_t>(keptAs[i]);
    return m;
  };
  QMap<QString, QString> pending = edits;
  size_t oldTxxx = 0;
  qsizetype lastTxxxEnd = -1;  // where the remaining new items go
  for (qsizetype f = 0; f < frames->size(); ++f) {
    const RawFrame& raw = (*frames)[f];
    if (raw.id == "TXXX") {
      const size_t i = oldTxxx++;
      // New items before this one's place (or before the next kept one).
      placeNew(keptAs[i] >= 0 ? static_cast<size_t>(keptAs[i]) : nextKept(i + 1));
      if (keptAs[i] >= 0) {
        body.append(raw.bytes);
        nextNew = static_cast<size_t>(keptAs[i]) + 1;
      }
      lastTxxxEnd = body.size();
      continue;
    }
    const QString id = QString::fromLatin1(raw.id);
    if (pending.contains(id) && raw.id.startsWith('T') && raw.id != "TXXX") {
      body.append(frame(raw.id, encodedText({pending.take(id)}), major));
      continue;
    }
    body.append(raw.bytes);
  }
  // The rest after the last TXXX frame, or at the end.
  if (nextNew < m) {
    QByteArray rest;
    std::swap(rest, body);
    placeNew(m);
    std::swap(rest, body);  // rest: the new frames
    if (lastTxxxEnd >= 0)
      body.insert(lastTxxxEnd, rest);
    else
      body.append(rest);
  }

  if (body.isEmpty()) {
    out.clear();
    return true;
  }
  const qsizetype oldBody = static_cast<qsizetype>(synchSafe(oldTag.constData() + 6));
  qsizetype size = body.size() + kMinPadding;
  if (body.size() <= oldBody && oldBody - body.size() <= kMaxPadding) size = oldBody;
  out = QByteArray(kHeader, '\0');
  out[0] = 'I', out[1] = 'D', out[2] = '3';
  out[3] = static_cast<char>(major);
  out[4] = '\0';
  out[5] = '\0';  // no unsynchronisation, extended header or footer
  putSynchSafe(out.data() + 6, static_cast<unsigned>(size));
  out.append(body);
  out.append(size - body.size(), '\0');
  return true;
}

}  // namespace tvd::tagio
