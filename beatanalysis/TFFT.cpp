/*
 * Radix-2 transform over cosine, sine and bit-reversal tables built once in the constructor. Both
 * entry points put their input in bit-reversed order first, which butterflies needs to leave its
 * result in natural order.
 */
#include "TFFT.h"

#include <cmath>

namespace pulsmet {

TFFT::TFFT(int log2Size)
    : Log2Size(log2Size), Size(1u << log2Size), Twiddles(2 * Size), BitReverse(Size) {
  for (uint32_t i = 0; i < Size; ++i) {
    uint32_t r = 0;
    // Mirrors the low Log2Size bits: at size 8, index 3 (011) gives 6 (110).
    for (int bit = 0; bit < Log2Size; ++bit)
      if (i & (1u << bit)) r |= 1u << (Log2Size - 1 - bit);
    BitReverse[i] = r;
  }
  constexpr double kTwoPi = 6.283185307179586477;
  for (uint32_t j = 0; j < Size; ++j) {
    const double angle = static_cast<double>(j) / Size * kTwoPi;
    Twiddles[j] = std::cos(angle);
    Twiddles[Size + j] = std::sin(angle);
  }
}

void TFFT::butterflies(std::complex<double>* work) const {
  for (uint32_t m = 1; m < Size; m *= 2) {
    // One table serves every pass: at size 8 with m = 2, stride 2 picks the angles 0 and 90
    // degrees.
    const uint32_t stride = Size / (2 * m);
    for (uint32_t j = 0; j < m; ++j) {
      const std::complex<double> w(Twiddles[j * stride], Twiddles[Size + j * stride]);
      for (uint32_t g = j; g < Size; g += 2 * m) {
        // Written out: std::complex's operator* takes a slow path for
        // infinities that these finite values never need.
        const std::complex<double> b = work[g + m];
        const std::complex<double> t(w.real() * b.real() - w.imag() * b.imag(),
                                     w.real() * b.imag() + w.imag() * b.real());
        // Must come before work[g] is overwritten.
        work[g + m] = work[g] - t;
        work[g] += t;
      }
    }
  }
}

void TFFT::Transform(int16_t* values) const {
  std::vector<std::complex<double>> work(Size);
  for (uint32_t i = 0; i < Size; ++i) work[BitReverse[i]] = std::complex<double>(values[i], 0.0);
  butterflies(work.data());
  for (uint32_t k = 0; k < Size; ++k) {
    // Dividing by Size leaves a cosine-weighted mean of 16-bit values, which fits the cast below.
    const double scaled = std::trunc(work[k].real() / Size);
    values[k] = static_cast<int16_t>(static_cast<int32_t>(scaled));
  }
}

void TFFT::transformComplex(std::complex<double>* data) const {
  for (uint32_t i = 0; i < Size; ++i) {
    const uint32_t r = BitReverse[i];
    // Swaps each pair once; a second swap would undo it.
    if (r > i) std::swap(data[i], data[r]);
  }
  butterflies(data);
}

}  // namespace pulsmet
