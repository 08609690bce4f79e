#pragma once
// Radix-2 transform with tables made once per size.
#include <complex>
#include <cstdint>
#include <vector>

namespace pulsmet {

class TFFT {
 public:
  explicit TFFT(int log2Size);

  int log2Size() const { return Log2Size; }
  uint32_t size() const { return Size; }

  // The exported transform: real input, X[k] = sum x[n] e^(+2 pi i k n / Size);
  // values[k] becomes the real part of X[k] / Size, truncated, kept to 16 bits.
  void Transform(int16_t* values) const;

  // The same butterflies on a complex array in natural order, unscaled. The
  // analyser takes magnitudes from it, so the phase of a periodicity does not
  // matter.
  void transformComplex(std::complex<double>* data) const;

 private:
  void butterflies(std::complex<double>* work) const;

  int Log2Size;
  uint32_t Size;
  std::vector<double> Twiddles;  // Size cosines, then Size sines
  std::vector<uint32_t> BitReverse;
};

}  // namespace pulsmet
