#pragma once
// The program's version as the windows and the error dialog show it.
namespace tvd {
inline constexpr int kVersionMajor = 1;
inline constexpr int kVersionMinor = 4;
inline constexpr int kVersionRevision = 208;
}  // namespace tvd
