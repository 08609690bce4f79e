#pragma once
// Run-time errors carry the error numbers the program distinguishes, so the
// error trap and the callers' own handlers can tell them apart.
#include <QString>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>

namespace tvd {

namespace err {
inline constexpr int32_t kIllegalCall = 5;
inline constexpr int32_t kOverflow = 6;
inline constexpr int32_t kBadFileName = 52;
inline constexpr int32_t kFileNotFound = 53;
inline constexpr int32_t kPermissionDenied = 70;
inline constexpr int32_t kDiskFull = 61;
inline constexpr int32_t kPathNotFound = 76;
inline constexpr int32_t kObjectMissing = 91;
inline constexpr int32_t kDatabaseDamaged = 3049;  // the catalogue file is damaged (a page cannot be read)
inline constexpr int32_t kNotADatabase = 3343;  // the file is no database of a known format
inline constexpr int32_t kDatabaseInUse = 3045;  // another program holds the database locked
inline constexpr int32_t kDatabaseReadOnly = 3051;  // the database file or its folder refuses writes
inline constexpr int32_t kProviderFailed = static_cast<int32_t>(0x80004005);    // unspecified provider error
inline constexpr int32_t kProviderSyntax = static_cast<int32_t>(0x80040E14);    // statement rejected
inline constexpr int32_t kProviderAlreadyDone = static_cast<int32_t>(0x80040E21);  // change already applied
inline constexpr int32_t kCorruptAudio = static_cast<int32_t>(0x8000FFFF);     // the player cannot play the file
}  // namespace err

class AppError : public std::exception {
 public:
  AppError(int32_t number, QString description)
      : number_(number), description_(std::move(description)), what_(description_.toStdString()) {}
  int32_t number() const noexcept { return number_; }
  const QString& description() const noexcept { return description_; }
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  int32_t number_;
  QString description_;
  std::string what_;
};

// The error trap the program installs at start; until then errors go to stderr.
using ErrorTrapFn = std::function<void(const QString& source, const QString& procedure, int32_t number,
                                       const QString& description)>;
void setErrorTrap(ErrorTrapFn trap);
void reportError(const QString& source, const QString& procedure, int32_t number, const QString& description);

// Runs one step of a procedure. An error is handed to the trap with the
// procedure's names and the caller goes on with its next step, as the
// procedures of this program do. Returns false when the step failed.
// `silent` lists numbers the caller passes over without a report.
template <class F>
bool step(const char* source, const char* procedure, F&& body, std::initializer_list<int32_t> silent = {}) {
  try {
    body();
    return true;
  } catch (const AppError& e) {
    for (int32_t s : silent)
      if (s == e.number()) return false;
    reportError(QString::fromUtf8(source), QString::fromUtf8(procedure), e.number(), e.description());
  } catch (const std::exception& e) {
    reportError(QString::fromUtf8(source), QString::fromUtf8(procedure), err::kIllegalCall,
                QString::fromUtf8(e.what()));
  }
  return false;
}

// True for the system errors that mean no more can be written: the disk or
// the user's quota is full, or the file may grow no larger.
bool isDiskFullErrno(int errnoValue);

// A run that writes over many files or rows (import, verification, the cue
// point run) stops at the first write a full disk refuses: while one is
// active, the error trap says once that the disk is full, marks the run
// stopped and asks nothing; the run checks stopped() and ends, keeping what
// it did before. Runs nest (an import road holds the import, the cue point
// run and the verification): once one of them has said it, the others in the
// chain stop without a word. A deferred run says nothing at the error: it
// puts fullText() into its own closing message, so the person reads one box.
class DiskFullStop {
 public:
  // `afterwards` says what the user is left with, e.g. "The import stopped
  // here; the titles added before are kept."
  explicit DiskFullStop(QString afterwards, bool deferred = false);
  ~DiskFullStop();
  DiskFullStop(const DiskFullStop&) = delete;
  DiskFullStop& operator=(const DiskFullStop&) = delete;
  bool stopped() const { return stopped_; }
  void stop() { stopped_ = true; }
  // Records the refused write's description and stops the run.
  void stop(const QString& description) {
    stopped_ = true;
    if (description_.isEmpty()) description_ = description;
  }
  bool deferred() const { return deferred_; }
  // Set once the message was shown (or taken into a closing message).
  bool said() const { return said_; }
  void markSaid() { said_ = true; }
  const QString& afterwards() const { return afterwards_; }
  // "The disk is full: <what was refused>\r<afterwards>".
  QString fullText() const;
  // The run this one is nested in, or null.
  DiskFullStop* outer() const { return previous_; }
  // True when this run or one it is nested in has said the disk is full.
  bool saidInChain() const;
  // Stops this run and every run it is nested in.
  void stopChain(const QString& description);
  // The innermost active run, or null.
  static DiskFullStop* current();

 private:
  QString afterwards_;
  QString description_;
  bool deferred_ = false;
  bool stopped_ = false;
  bool said_ = false;
  DiskFullStop* previous_;
};

// The file the running operation works on: messages about a failure name it.
class FileInProgress {
 public:
  explicit FileInProgress(QString path);
  ~FileInProgress();
  FileInProgress(const FileInProgress&) = delete;
  FileInProgress& operator=(const FileInProgress&) = delete;
  // Empty outside any such operation.
  static QString current();

 private:
  QString previous_;
};

// Ending the process: the program ends with the code; tests record it instead.
using EndProcessFn = std::function<void(int code)>;
void setEndProcessHandler(EndProcessFn handler);
void endProcess(int code);
bool endRequested();
int requestedExitCode();
void clearEndRequest();

}  // namespace tvd
