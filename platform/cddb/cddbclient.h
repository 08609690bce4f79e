#pragma once
// Disc lookup in a CDDB (freeDB protocol) server through libcddb. The
// server, port, protocol and timeout are settings (section CDRipper); the
// library's disk cache is off. Blocking: callers run it on a worker.
#include <QString>
#include <cstdint>
#include <vector>

namespace tvd::cddb {

// Failures, numbered as the ripper tells them apart.
inline constexpr int kNoDisc = 1002;         // nothing to look up (no disc, no tracks)
inline constexpr int kBadDisc = 1003;        // the table of contents cannot make a disc ID
inline constexpr int kLibraryFailure = 1004; // the lookup library failed in itself
inline constexpr int kNoConnection = 1005;   // the server cannot be reached
inline constexpr int kNotFound = 1006;       // the server knows no such disc
inline constexpr int kServerError = 1007;    // the server answered with an error or with nothing readable
inline constexpr int kTimeout = 1008;        // the server took the connection but did not answer in time

struct Album {
  QString artist;
  QString title;
  QString genre;
  // Track titles in disc order. A title the server stores as
  // "artist / title" is kept whole, as the server has it.
  std::vector<QString> tracks;
};

struct QueryResult {
  int error = 0;          // 0 or one of the numbers above
  QString errorText;
  std::vector<Album> albums;
};

struct ServerConfig {
  QString host = "gnudb.gnudb.org";
  int port = 8880;
  bool http = false;      // false: the CDDBP protocol
  QString httpPath = "/~cddb/cddb.cgi";
  int timeoutSeconds = 10;
};

// CDRipper/CDDBServer, CDDBPort, CDDBProtocol ("cddbp" or "http"),
// CDDBPath and CDDBTimeout, with the defaults above.
ServerConfig configFromSettings();

// The table of contents as the disc ID needs it: the first frame of each
// track (every track, data tracks too) and the lead-out, in frames from the
// start of the program area.
struct Toc {
  std::vector<int32_t> trackStarts;
  int32_t leadOut = 0;
};

// Looks the disc up. Mode 1 is the first query, mode 2 a retry.
QueryResult queryDisc(const ServerConfig& server, const Toc& toc, int mode);

// The freeDB disc ID of a table of contents.
uint32_t discId(const Toc& toc);

}  // namespace tvd::cddb
