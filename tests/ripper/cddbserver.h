#pragma once
// A CDDB server on the loopback interface, speaking the CDDBP protocol from
// a script: what it answers to a disc query and which entries it holds.
#include <QString>
#include <QStringList>
#include <atomic>
#include <map>
#include <mutex>
#include <thread>

namespace tvdtest {

class CddbServer {
 public:
  // Silent: takes the connection and never answers; Garbage: answers
  // with a web page instead of the protocol; Forbidden: HTTP 403.
  enum class Mode { Match, NoMatch, ServerError, Silent, Garbage, Forbidden };
  struct Entry {
    QString category;
    QString discId;   // 8 hex digits
    QString dtitle;   // "Artist / Album"
    QString genre;
    QStringList titles;
  };

  CddbServer();
  ~CddbServer();
  int port() const { return port_; }
  void setMode(Mode m) { mode_ = m; }
  // Entries offered for a query, in order (one: exact match; more: inexact list).
  void setEntries(std::vector<Entry> entries);
  // Answers HTTP requests (one command each) instead of CDDBP sessions.
  void setHttp(bool on) { http_ = on; }
  int queries() const { return queries_.load(); }
  QStringList lines() const;

 private:
  void serve();
  void session(int fd);
  QString respond(const QString& line, bool* quit);
  std::atomic<bool> http_{false};
  int listen_ = -1;
  int port_ = 0;
  std::atomic<Mode> mode_{Mode::Match};
  std::atomic<int> queries_{0};
  std::atomic<bool> stop_{false};
  mutable std::mutex m_;
  std::vector<Entry> entries_;
  QStringList lines_;
  std::thread thread_;
  std::vector<int> offsets_;  // of the last query (server thread only)
  int length_ = 0;
};

// A loopback port nobody listens on.
int closedPort();

}  // namespace tvdtest
