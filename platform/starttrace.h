#pragma once
// Marks on the way from the program's start to its window, for the start-up
// benchmark: when TVD_START_TRACE names a file, each mark appends one line
// "<wall clock in ms> <what>" to it. Without it a mark costs one branch.
namespace tvd {

void startMark(const char* what);

}  // namespace tvd
