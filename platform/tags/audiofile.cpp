#include "platform/tags/audiofile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <taglib/id3v2framefactory.h>
#include <taglib/mpegfile.h>
#include <taglib/mpegproperties.h>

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
  return AudioProperties{p->bitrate(), p->lengthInMilliseconds()};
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
