/*
 * Holds the process-wide state behind error reports: the trap, the end handler, the end request
 * and two chains of nested scopes, one for the file in progress and one for disk-full runs. A
 * scope object saves the previous head when built and restores it when destroyed, so scopes must
 * end in reverse order.
 */
#include "platform/apperror.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace tvd {
namespace {
ErrorTrapFn& trapFn() {
  static ErrorTrapFn fn;
  return fn;
}
EndProcessFn& endFn() {
  static EndProcessFn fn;
  return fn;
}
bool g_endRequested = false;
int g_exitCode = 0;
}  // namespace

namespace {
QString& fileInProgress() {
  static QString path;
  return path;
}
}  // namespace

FileInProgress::FileInProgress(QString path) : previous_(fileInProgress()) { fileInProgress() = std::move(path); }
FileInProgress::~FileInProgress() { fileInProgress() = previous_; }
QString FileInProgress::current() { return fileInProgress(); }

bool isDiskFullErrno(int errnoValue) { return errnoValue == ENOSPC || errnoValue == EDQUOT || errnoValue == EFBIG; }

namespace {
DiskFullStop*& currentStop() {
  static DiskFullStop* run = nullptr;
  return run;
}
}  // namespace

DiskFullStop::DiskFullStop(QString afterwards, bool deferred)
    : afterwards_(std::move(afterwards)), deferred_(deferred), previous_(currentStop()) {
  currentStop() = this;
}
QString DiskFullStop::fullText() const { return "The disk is full: " + description_ + "\r" + afterwards_; }
// The walk goes outwards only: with B nested in A, a message marked on A counts for B, but one
// marked on B does not count for A.
bool DiskFullStop::saidInChain() const {
  for (const DiskFullStop* s = this; s; s = s->previous_)
    if (s->said_) return true;
  return false;
}
// A run that already has a description keeps it, so fullText() names the first refused write.
void DiskFullStop::stopChain(const QString& description) {
  for (DiskFullStop* s = this; s; s = s->previous_) s->stop(description);
}
DiskFullStop::~DiskFullStop() { currentStop() = previous_; }
DiskFullStop* DiskFullStop::current() { return currentStop(); }

void setErrorTrap(ErrorTrapFn trap) { trapFn() = std::move(trap); }

void reportError(const QString& source, const QString& procedure, int32_t number, const QString& description) {
  if (trapFn()) {
    trapFn()(source, procedure, number, description);
    return;
  }
  std::fprintf(stderr, "error %d in %s.%s: %s\n", number, qPrintable(source), qPrintable(procedure),
               qPrintable(description));
}

void setEndProcessHandler(EndProcessFn handler) { endFn() = std::move(handler); }

// The request is recorded before the handler runs, so when a handler returns, callers can still
// see it through endRequested(). Without a handler, _Exit skips destructors and stream flushing,
// hence the explicit fflush.
void endProcess(int code) {
  g_endRequested = true;
  g_exitCode = code;
  if (endFn()) {
    endFn()(code);
    return;
  }
  std::fflush(nullptr);
  std::_Exit(code);
}

bool endRequested() { return g_endRequested; }
int requestedExitCode() { return g_exitCode; }
void clearEndRequest() {
  g_endRequested = false;
  g_exitCode = 0;
}

}  // namespace tvd
