// The exported transform: real part of the +i transform divided by the size,
// truncated toward zero, in place on 16-bit values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "pulsmet.h"

namespace {

// One row of the table: input gives sample n, and expected gives bin k after the division and
// truncation.
struct FftCase {
  const char* name;
  int log2Size;
  std::function<int16_t(int n, int size)> input;
  std::function<int16_t(int k, int size)> expected;
};

// A wave with bin whole periods in the array, rounded to integers; that rounding is visible in the
// expected results.
int16_t cosine16384(int n, int size, int bin) {
  return static_cast<int16_t>(std::lround(16384 * std::cos(2 * M_PI * bin * n / size)));
}
int16_t sine16384(int n, int size, int bin) {
  return static_cast<int16_t>(std::lround(16384 * std::sin(2 * M_PI * bin * n / size)));
}

// The expected values depend on truncation: 32767 / 32 is 1023.97 and gives 1023, and -100 / 64 is
// -1.56 and gives -1, where rounding down would give -2. The cosine would reach 8192 exactly, but
// its rounded samples (11585 for 11585.24) bring the bin to about 8191.92, hence 8191.
const FftCase kCases[] = {
    {"impulse at 0: flat, 32767/32 truncated", 5, [](int n, int) { return int16_t(n == 0 ? 32767 : 0); },
     [](int, int) { return int16_t(1023); }},
    {"negative impulse truncates toward zero", 6, [](int n, int) { return int16_t(n == 0 ? -100 : 0); },
     [](int, int) { return int16_t(-1); }},
    {"impulse at 1: cosine of the positive exponent", 3, [](int n, int) { return int16_t(n == 1 ? 1000 : 0); },
     [](int k, int) {
       // 1000 / 8 * cos(2 * pi * k / 8): 125 at k = 0, and 88.39 cut to 88 at k = 1.
       const int16_t table[8] = {125, 88, 0, -88, -125, -88, 0, 88};
       return table[k];
     }},
    {"constant: all in bin 0", 4, [](int, int) { return int16_t(-1200); },
     [](int k, int) { return int16_t(k == 0 ? -1200 : 0); }},
    {"cosine at bin 4: half its amplitude in bins 4 and 28", 5, [](int n, int s) { return cosine16384(n, s, 4); },
     [](int k, int) { return int16_t(k == 4 || k == 28 ? 8191 : 0); }},
    {"sine at bin 3: imaginary parts dropped, nothing left", 5, [](int n, int s) { return sine16384(n, s, 3); },
     [](int, int) { return int16_t(0); }},
    {"one point: unchanged", 0, [](int, int) { return int16_t(-12345); }, [](int, int) { return int16_t(-12345); }},
};

// GoogleTest finds this by the argument's type and prints the row's name instead of its raw bytes.
void PrintTo(const FftCase& c, std::ostream* os) { *os << c.name; }

class FftExport : public ::testing::TestWithParam<FftCase> {};

TEST_P(FftExport, TransformsInPlace) {
  const FftCase& c = GetParam();
  const int size = 1 << c.log2Size;
  // Takes the exponent, not the number of points: 5 stands for 32 values.
  PulsmetHandle fft = FFTObjectCreate(c.log2Size);
  ASSERT_NE(fft, nullptr);
  std::vector<int16_t> values(size);
  for (int n = 0; n < size; ++n) values[n] = c.input(n, size);
  FFTObjectFFT(fft, values.data());
  for (int k = 0; k < size; ++k) EXPECT_EQ(values[k], c.expected(k, size)) << c.name << ", bin " << k;

  // The same object transforms any number of arrays of its size.
  for (int n = 0; n < size; ++n) values[n] = c.input(n, size);
  // The first call overwrote the input, so it was filled in again; a different result now would
  // mean that the object carries something over between calls.
  FFTObjectFFT(fft, values.data());
  for (int k = 0; k < size; ++k) EXPECT_EQ(values[k], c.expected(k, size)) << c.name << ", again, bin " << k;
  FFTObjectFree(fft);
}

INSTANTIATE_TEST_SUITE_P(Table, FftExport, ::testing::ValuesIn(kCases));

// Creation reports a size it cannot serve, too small or too large, with a null handle. Freeing or
// transforming with a null handle must return without a crash, and the first value shows that the
// array was left alone.
TEST(FftExportGuards, NullHandlesAndImpossibleSizesDoNothing) {
  FFTObjectFree(nullptr);
  int16_t values[4] = {1, 2, 3, 4};
  FFTObjectFFT(nullptr, values);
  EXPECT_EQ(values[0], 1);
  EXPECT_EQ(FFTObjectCreate(-1), nullptr);
  EXPECT_EQ(FFTObjectCreate(40), nullptr);
}

}  // namespace
