#include "platform/tags/audiofile.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <taglib/id3v2framefactory.h>
#include <taglib/mpegfile.h>
#include <taglib/mpegproperties.h>
#include <taglib/xingheader.h>

#include "platform/apperror.h"
#include "platform/tags/fileio.h"
#include "platform/tags/id3scan.h"

namespace tvd {

AudioProperties readAudioProperties(const QString& fileName) {
  struct Fd {
    int fd;
    ~Fd() { ::close(fd); }
  } fd{tagio::openFile(fileName, O_RDONLY)};
  // Through the bounded view: a tag frame that would inflate past a sane
  // size is not read.
  tagio::BoundedFileView view(fd.fd, fileName);
  TagLib::MPEG::File f(&view, TagLib::ID3v2::FrameFactory::instance(), true, TagLib::AudioProperties::Average);
  const TagLib::MPEG::Properties* p = f.isValid() ? f.audioProperties() : nullptr;
  if (!p || p->bitrate() <= 0)
    throw AppError(err::kCorruptAudio, "This file holds no MPEG audio that can be played: " + fileName);
  int64_t lengthMs = p->lengthInMilliseconds();
  // A frame-count header tells the length of the whole stream as it was
  // written; a file cut short holds only part of it. The length is that of
  // the audio bytes the file really holds.
  const TagLib::MPEG::XingHeader* xing = p->xingHeader();
  if (xing && xing->isValid() && xing->totalSize() > 0) {
    const long first = f.firstFrameOffset();
    const long last = f.lastFrameOffset();
    if (first >= 0 && last > first) {
      // The last frame's own bytes: one frame at the average rate.
      const double frameBytes = 144000.0 * p->bitrate() / std::max(1, p->sampleRate());
      const double held = static_cast<double>(last - first) + frameBytes;
      // A whole file differs from the header by a frame or so: only a real cut counts.
      if (held < 0.98 * xing->totalSize())
        lengthMs = static_cast<int64_t>(static_cast<double>(lengthMs) * held / xing->totalSize());
    }
  }
  return AudioProperties{p->bitrate(), lengthMs};
}

void setAttributesNormal(const QString& fileName) {
  const QByteArray name = tagio::nativeName(fileName);
  struct stat st {};
  if (::stat(name.constData(), &st) != 0) throw tagio::fileError(fileName, errno);
  const mode_t wanted = st.st_mode | S_IRUSR | S_IWUSR;
  if (wanted != st.st_mode && ::chmod(name.constData(), wanted & 07777) != 0)
    throw tagio::fileError(fileName, errno);
}

}  // namespace tvd
