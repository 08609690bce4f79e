#include "platform/cddb/cddbclient.h"

#include <cddb/cddb.h>

#include <QElapsedTimer>
#include <algorithm>
#include <cerrno>
#include <memory>

#include "platform/settings.h"

namespace tvd::cddb {

namespace {
constexpr int kLeadIn = 150;  // frames before the program area

void quietLog(cddb_log_level_t, const char*) {}

struct Conn {
  cddb_conn_t* c = nullptr;
  ~Conn() {
    if (c) cddb_destroy(c);
  }
};
struct Disc {
  cddb_disc_t* d = nullptr;
  ~Disc() {
    if (d) cddb_disc_destroy(d);
  }
};

QString text(const char* s) { return s ? QString::fromUtf8(s) : QString(); }

cddb_disc_t* makeDisc(const Toc& toc) {
  cddb_disc_t* disc = cddb_disc_new();
  if (!disc) return nullptr;
  for (int32_t start : toc.trackStarts) {
    cddb_track_t* t = cddb_track_new();
    if (!t) {
      cddb_disc_destroy(disc);
      return nullptr;
    }
    cddb_track_set_frame_offset(t, start + kLeadIn);
    cddb_disc_add_track(disc, t);
  }
  cddb_disc_set_length(disc, static_cast<unsigned>((toc.leadOut + kLeadIn) / 75));
  return disc;
}

int mapError(cddb_error_t e) {
  switch (e) {
    case CDDB_ERR_UNKNOWN_HOST_NAME:
    case CDDB_ERR_CONNECT:
    case CDDB_ERR_NOT_CONNECTED:
    case CDDB_ERR_PERMISSION_DENIED:
    case CDDB_ERR_UNEXPECTED_EOF:
    case CDDB_ERR_PROXY_AUTH:
      return kNoConnection;
    case CDDB_ERR_DISC_NOT_FOUND:
      return kNotFound;
    case CDDB_ERR_SERVER_ERROR:
    case CDDB_ERR_UNKNOWN:
    case CDDB_ERR_INVALID_RESPONSE:
    case CDDB_ERR_INVALID_CHARSET:
    case CDDB_ERR_ICONV_FAIL:
      return kServerError;
    default:
      return kLibraryFailure;
  }
}

// The cause in the user's words, where the library's are too vague.
QString describe(cddb_error_t e) {
  switch (e) {
    // The library reports an HTTP refusal (403) as a server error, and a
    // CDDB error code or a reply in no protocol at all as unknown.
    case CDDB_ERR_SERVER_ERROR: return QStringLiteral("the server refused the request");
    case CDDB_ERR_UNKNOWN:
    case CDDB_ERR_INVALID_RESPONSE: return QStringLiteral("an error or an answer that is not understood");
    default: return text(cddb_error_str(e));
  }
}

Album albumOf(cddb_disc_t* disc) {
  Album a;
  a.artist = text(cddb_disc_get_artist(disc));
  a.title = text(cddb_disc_get_title(disc));
  a.genre = text(cddb_disc_get_genre(disc));
  if (a.genre.isEmpty()) a.genre = text(cddb_disc_get_category_str(disc));
  // libcddb splits "artist / title" track names; a track artist of its own
  // is put back in front so the whole name reaches the track list. With the
  // disc artist blanked, a track reports only an artist of its own.
  const QByteArray discArtist = a.artist.toUtf8();
  cddb_disc_set_artist(disc, "");
  for (cddb_track_t* t = cddb_disc_get_track_first(disc); t; t = cddb_disc_get_track_next(disc)) {
    QString title = text(cddb_track_get_title(t));
    const QString own = text(cddb_track_get_artist(t));
    if (!own.isEmpty()) title = own + " / " + title;
    a.tracks.push_back(title);
  }
  cddb_disc_set_artist(disc, discArtist.constData());
  return a;
}
}  // namespace

ServerConfig configFromSettings() {
  ServerConfig s;
  s.host = setting("CDRipper", "CDDBServer", s.host).trimmed();
  bool ok = false;
  const int port = setting("CDRipper", "CDDBPort", QString::number(s.port)).trimmed().toInt(&ok);
  if (ok && port > 0 && port < 65536) s.port = port;
  s.http = setting("CDRipper", "CDDBProtocol", "cddbp").trimmed().compare("http", Qt::CaseInsensitive) == 0;
  s.httpPath = setting("CDRipper", "CDDBPath", s.httpPath).trimmed();
  const int timeout = setting("CDRipper", "CDDBTimeout", QString::number(s.timeoutSeconds)).trimmed().toInt(&ok);
  if (ok && timeout > 0 && timeout <= 300) s.timeoutSeconds = timeout;
  return s;
}

uint32_t discId(const Toc& toc) {
  Disc d{makeDisc(toc)};
  if (!d.d) return 0;
  cddb_disc_calc_discid(d.d);
  return cddb_disc_get_discid(d.d);
}

QueryResult queryDisc(const ServerConfig& server, const Toc& toc, int /*mode*/) {
  static const bool logOff = [] {
    if (qEnvironmentVariableIsSet("TVD_CDDB_DEBUG")) cddb_log_set_level(CDDB_LOG_DEBUG); else cddb_log_set_handler(quietLog);
    return true;
  }();
  (void)logOff;
  QueryResult r;
  if (toc.trackStarts.empty() || toc.leadOut <= 0) {
    r.error = kNoDisc;
    r.errorText = "No disc to look up";
    return r;
  }
  Conn conn{cddb_new()};
  Disc disc{makeDisc(toc)};
  if (!conn.c || !disc.d) {
    r.error = kLibraryFailure;
    r.errorText = "Out of memory";
    return r;
  }
  if (!cddb_disc_calc_discid(disc.d)) {
    r.error = kBadDisc;
    r.errorText = "The disc ID cannot be made";
    return r;
  }
  cddb_cache_disable(conn.c);
  cddb_set_server_name(conn.c, server.host.toUtf8().constData());
  cddb_set_server_port(conn.c, server.port);
  cddb_set_timeout(conn.c, static_cast<unsigned>(server.timeoutSeconds));
  cddb_set_client(conn.c, "tarvovesk", "1.0");
  cddb_set_charset(conn.c, "UTF-8");
  if (server.http) {
    cddb_http_enable(conn.c);
    cddb_set_http_path_query(conn.c, server.httpPath.toUtf8().constData());
  } else {
    cddb_http_disable(conn.c);
  }

  // A server that takes the connection and then says nothing makes the
  // library give up after the timeout with whatever error it met last; the
  // time spent tells that case apart.
  // The library counts its timeout in whole seconds of the clock, so it
  // gives up between timeout - 1 and timeout seconds after its last read;
  // a refused or failed connection fails at once.
  QElapsedTimer clock;
  const qint64 patience = std::max<qint64>(300, (server.timeoutSeconds - 1) * 1000LL - 100);
  auto failure = [&](int savedErrno) {
    const cddb_error_t e = cddb_errno(conn.c);
    if (savedErrno == ETIMEDOUT || (clock.elapsed() >= patience && e != CDDB_ERR_DISC_NOT_FOUND)) {
      r.error = kTimeout;
      r.errorText = QStringLiteral("no answer within %1 s").arg(server.timeoutSeconds);
    } else {
      r.error = mapError(e);
      r.errorText = describe(e);
    }
  };
  clock.start();
  errno = 0;
  int matches = cddb_query(conn.c, disc.d);
  if (matches < 0) {
    failure(errno);
    return r;
  }
  if (matches == 0) {
    r.error = kNotFound;
    r.errorText = "No match";
    return r;
  }
  int lastError = 0;
  for (int i = 0; i < matches; ++i) {
    if (i > 0 && !cddb_query_next(conn.c, disc.d)) break;
    Disc full{cddb_disc_clone(disc.d)};
    if (!full.d) continue;
    clock.start();
    errno = 0;
    if (cddb_read(conn.c, full.d)) {
      r.albums.push_back(albumOf(full.d));
    } else {
      failure(errno);
      lastError = r.error;
      r.error = 0;
      if (lastError == kTimeout) break;  // a server that stopped answering is not asked again
    }
  }
  if (r.albums.empty()) r.error = lastError ? lastError : kServerError;
  return r;
}

}  // namespace tvd::cddb
