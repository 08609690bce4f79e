#pragma once
// What every benchmark shares: sizes read as people write them ("100k",
// "1M", "20000") and the machine's load printed beside the figures, since
// the machines they run on are shared.
#include <sys/resource.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace tvdbench {

// A count as written on a command line: digits with an optional k (x 1,000)
// or M (x 1,000,000), either case; -1 when it is no such count.
inline long long parseCount(const char* text) {
  if (!text) return -1;
  std::string s(text);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
  long long scale = 1;
  if (!s.empty() && (s.back() == 'k' || s.back() == 'K')) scale = 1000, s.pop_back();
  else if (!s.empty() && (s.back() == 'm' || s.back() == 'M')) scale = 1000000, s.pop_back();
  if (s.empty() || s.size() > 12) return -1;
  for (char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c))) return -1;
  return std::stoll(s) * scale;
}

// The count in argv[index], or `fallback` when there is none; a count that
// cannot be read, or is below `least`, ends the program with a message
// rather than measuring something nobody asked for.
inline int countArg(int argc, char** argv, int index, int fallback, int least = 1) {
  if (index >= argc) return fallback;
  const long long n = parseCount(argv[index]);
  if (n < least || n > 2000000000LL) {
    std::fprintf(stderr, "%s: \"%s\" is not a count of at least %d (write 500, 100k or 1M)\n", argv[0], argv[index],
                 least);
    std::exit(64);
  }
  return static_cast<int>(n);
}

// The count after a named option ("--rounds 1k").
inline int optionCount(int argc, char** argv, int& i, int least = 1) { return countArg(argc, argv, ++i, least, least); }

// One line with the load average, the way /proc/loadavg gives it, and the
// number of cores: the figures printed around it depend on both.
inline void printLoad(const char* when) {
  char text[128] = "unknown";
  if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (!std::fgets(text, sizeof text, f)) std::strcpy(text, "unknown");
    std::fclose(f);
  }
  text[std::strcspn(text, "\n")] = '\0';
  std::printf("load average at %s: %s (%ld cores)\n", when, text, ::sysconf(_SC_NPROCESSORS_ONLN));
  std::fflush(stdout);
}

// Prints the load now and again when the program ends.
struct LoadReport {
  LoadReport() {
    printLoad("start");
    std::atexit([] { printLoad("end"); });
  }
};

// Seconds of CPU this process has used (all threads): beside the wall-clock
// time, the part that does not grow with the machine's load.
inline double cpuSeconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace tvdbench
