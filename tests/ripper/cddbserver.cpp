/*
 * Plays a scripted CDDB server on a thread of its own, so a client in the same test process can
 * block while it waits for answers. The thread accepts one connection at a time, cuts the incoming
 * bytes into lines and sends back the scripted reply, either bare or wrapped in an HTTP response.
 * The test changes the script through atomics and a mutex-guarded entry list, while the offsets
 * and length of the last query stay on the server thread. A read reply repeats those offsets, so a
 * query has to come first. Each wait lasts at most 50 ms, which lets the destructor's stop flag
 * end the thread.
 */
#include "cddbserver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QUrl>
#include <string>

namespace tvdtest {

namespace {
// Loops because send() may take only part of the bytes. MSG_NOSIGNAL turns a hung-up client into
// an error return, where SIGPIPE would end the test process.
void sendText(int fd, const QString& text) {
  const QByteArray b = text.toUtf8();
  ssize_t off = 0;
  while (off < b.size()) {
    const ssize_t n = ::send(fd, b.constData() + off, static_cast<size_t>(b.size() - off), MSG_NOSIGNAL);
    if (n <= 0) return;
    off += n;
  }
}

// Binding to port 0 makes the kernel pick a free port, and getsockname() then tells which one.
int bindLoopback(int* port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  *port = ntohs(a.sin_port);
  return fd;
}
}  // namespace

int closedPort() {
  int port = 0;
  const int fd = bindLoopback(&port);
  ::close(fd);  // bound once, never listened on: connections are refused
  return port;
}

CddbServer::CddbServer() {
  listen_ = bindLoopback(&port_);
  ::listen(listen_, 8);
  // Started last, when the socket is listening and the port is known. A client that connects
  // before the first accept() waits in the backlog.
  thread_ = std::thread([this] { serve(); });
}

CddbServer::~CddbServer() {
  // The order matters: the thread must have ended before the listening socket it polls is closed.
  stop_ = true;
  thread_.join();
  ::close(listen_);
}

void CddbServer::setEntries(std::vector<Entry> entries) {
  std::lock_guard<std::mutex> g(m_);
  entries_ = std::move(entries);
}

QStringList CddbServer::lines() const {
  std::lock_guard<std::mutex> g(m_);
  return lines_;
}

void CddbServer::serve() {
  while (!stop_) {
    pollfd p{listen_, POLLIN, 0};
    // A plain accept() would block with no look at the stop flag; a timeout just goes round again.
    if (::poll(&p, 1, 50) <= 0) continue;
    const int fd = ::accept(listen_, nullptr, nullptr);
    if (fd >= 0) {
      session(fd);
      ::close(fd);
    }
  }
}

// Logs the line as it came, but matches the command without regard to letter case.
QString CddbServer::respond(const QString& line, bool* quit) {
  {
    std::lock_guard<std::mutex> g(m_);
    lines_ << line;
  }
  const QString lower = line.toLower();
  std::vector<Entry> entries;
  {
    std::lock_guard<std::mutex> g(m_);
    // Works on a copy, so the lock is not held while the reply is built and pointers into the list
    // stay valid.
    entries = entries_;
  }
  if (lower.startsWith("cddb hello")) return "200 Hello and welcome\r\n";
  if (lower.startsWith("proto")) return "201 OK, CDDB protocol level now: 6\r\n";
  if (lower.startsWith("cddb query")) {
    // Counted before the mode is looked at, so queries answered with an error count too.
    ++queries_;
    // cddb query <id> <count> <offsets...> <seconds>
    const QStringList q = line.split(' ', Qt::SkipEmptyParts);
    offsets_.clear();
    // For "cddb query <id> 2 150 525 11" the loop takes parts 4 and 5, the offsets 150 and 525,
    // and leaves the last part, 11, as the length.
    for (int i = 4; i + 1 < q.size(); ++i) offsets_.push_back(q[i].toInt());
    length_ = q.isEmpty() ? 0 : q.last().toInt();
    const Mode m = mode_.load();
    if (m == Mode::ServerError) return "402 Server error.\r\n";
    if (m == Mode::NoMatch || entries.empty()) return "202 No match found\r\n";
    if (entries.size() == 1) {
      const Entry& e = entries[0];
      return "200 " + e.category + " " + e.discId + " " + e.dtitle + "\r\n";
    }
    QString s = "211 Found inexact matches, list follows (until terminating `.')\r\n";
    for (const Entry& e : entries) s += e.category + " " + e.discId + " " + e.dtitle + "\r\n";
    return s + ".\r\n";
  }
  if (lower.startsWith("cddb read")) {
    const QStringList parts = line.split(' ', Qt::SkipEmptyParts);
    const Entry* found = nullptr;
    // Category and id must match exactly, letter case included; of equal entries the last one
    // wins.
    for (const Entry& e : entries)
      if (parts.size() >= 4 && e.category == parts[2] && e.discId == parts[3]) found = &e;
    if (!found) return "401 Entry not found.\r\n";
    QString s = "210 " + found->category + " " + found->discId + " CD database entry follows (until terminating `.')\r\n";
    s += "# xmcd\r\n#\r\n# Track frame offsets:\r\n";
    for (int off : offsets_) s += QString("#\t%1\r\n").arg(off);
    s += QString("#\r\n# Disc length: %1 seconds\r\n#\r\n# Revision: 1\r\n# Submitted via: test 1.0\r\n#\r\n").arg(length_);
    s += "DISCID=" + found->discId + "\r\nDTITLE=" + found->dtitle + "\r\nDYEAR=2001\r\nDGENRE=" + found->genre + "\r\n";
    // Titles are numbered from 0, so the first track is TTITLE0.
    for (int i = 0; i < found->titles.size(); ++i) s += QString("TTITLE%1=").arg(i) + found->titles[i] + "\r\n";
    s += "EXTD=\r\n";
    for (int i = 0; i < found->titles.size(); ++i) s += QString("EXTT%1=\r\n").arg(i);
    return s + "PLAYORDER=\r\n.\r\n";
  }
  if (lower.startsWith("quit")) {
    *quit = true;
    return "230 Goodbye\r\n";
  }
  return "500 Unrecognized command.\r\n";
}

void CddbServer::session(int fd) {
  // Protocol and mode are fixed here for the whole connection, though respond() reads the mode
  // afresh for each query.
  const bool http = http_.load();
  const Mode mode = mode_.load();
  if (mode == Mode::Silent) {
    // Reads whatever comes and says nothing, until the client gives up.
    char c[512];
    while (!stop_) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      if (::recv(fd, c, sizeof c, 0) <= 0) return;
    }
    return;
  }
  const QString page = "<html><body><h1>It works!</h1></body></html>\r\n";
  if (!http && mode == Mode::Garbage) {
    // This path bypasses respond(), so it counts the query itself.
    ++queries_;
    sendText(fd, page);
    return;
  }
  // In CDDBP the server speaks first; an HTTP client sends its request unprompted.
  if (!http) sendText(fd, "201 localhost CDDBP server v1.5PL0 ready at now\r\n");
  std::string buf;
  char c[512];
  QString request;  // the HTTP request line
  while (!stop_) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    const ssize_t n = ::recv(fd, c, sizeof c, 0);
    if (n <= 0) return;
    buf.append(c, static_cast<size_t>(n));
    size_t nl;
    // One read may bring half a line or several; the unfinished rest stays in the buffer for the
    // next read.
    while ((nl = buf.find('\n')) != std::string::npos) {
      const QString line = QString::fromUtf8(buf.substr(0, nl)).trimmed();
      buf.erase(0, nl + 1);
      if (http) {
        // One command per request: "GET <path>?cmd=...&hello=...&proto=6 HTTP/1.0", headers, empty line.
        if (request.isEmpty()) {
          request = line;
          continue;
        }
        if (!line.isEmpty()) continue;
        const QString target = request.section(' ', 1, 1);
        QString cmd;
        for (const QString& kv : target.section('?', 1).split('&'))
          if (kv.startsWith("cmd=")) cmd = QUrl::fromPercentEncoding(kv.mid(4).replace('+', ' ').toUtf8());
        bool quit = false;
        if (mode == Mode::Forbidden || mode == Mode::Garbage) {
          ++queries_;
          sendText(fd, mode == Mode::Forbidden ? "HTTP/1.0 403 Forbidden\r\nContent-Type: text/html\r\n\r\n" + page
                                               : "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n" + page);
          return;
        }
        const QString body = request.startsWith("GET ") ? respond(cmd, &quit) : "500 Unrecognized command.\r\n";
        sendText(fd, "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n" + body);
        // No Content-Length is sent, so closing the connection is what marks the end of the body.
        return;
      }
      bool quit = false;
      sendText(fd, respond(line, &quit));
      if (quit) return;
    }
  }
}

}  // namespace tvdtest
