/*
 * Checks that TextLine builds the same text as printf and writes it to a file unchanged. Each
 * number goes through fixedText and through snprintf, and the two strings must be identical, so
 * rounding, signs, padding and the spelling of NaN and infinity are covered together. A second
 * test chains several appends on one line and reads the written file back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "processor/diagnostics/text_line.h"
#include "tests/support/test_paths.h"

namespace {

const double kNan = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// printf's own text of one conversion, the oracle.
std::string printed(const char* format, double v) {
  // Large enough for the longest case: the biggest double has 309 digits before the point, plus
  // sign, point and six decimals.
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, format, v);
  return buffer;
}

std::string fixedText(double v, int precision, int width = 0, bool zeroPad = false) {
  TextLine line;
  line.fixed(v, precision, width, zeroPad);
  return line.text();
}

}  // namespace

// Every form the rows use against printf: ties, signed zeros, tiny and huge values, NaN of
// both signs and infinities, with and without width and zero padding.
TEST(TextLine, FixedFormsMatchPrintf) {
  const double edges[] = {0.0, -0.0, 0.5, 1.5, 2.5, -0.5, 0.125, 0.375, 0.05, 0.15, 1e-300,
                          -1e-5, 5e-7, 4.9999999e-7, 123456789.1234565, 2147483647.5, 1e300,
                          -1e300, std::numeric_limits<double>::max(), kNan, -kNan, kInf, -kInf};
  struct Form {
    const char* format;
    int precision, width;
    bool zeroPad;
  };
  // The format string and the numbers beside it must describe the same conversion; one feeds
  // printf, the others TextLine.
  const Form forms[] = {{"%.0f", 0, 0, false}, {"%.2f", 2, 0, false}, {"%.3f", 3, 0, false},
                        {"%f", 6, 0, false},   {"%9.1f", 1, 9, false}, {"%08.1f", 1, 8, true}};
  // The fixed seed makes a failure repeatable.
  std::mt19937_64 random(7);
  for (int i = 0; i < 20000; ++i) {
    double v;
    if (i < static_cast<int>(sizeof edges / sizeof *edges)) {
      v = edges[i];
    } else if (i % 2) {
      const uint64_t bits = random();
      std::memcpy(&v, &bits, sizeof v);  // any double
    } else {
      // The shift leaves 53 random bits, which ldexp scales to a range between 1 and 2^63 wide.
      // Subtracting 10000 brings in negative values.
      v = std::ldexp(static_cast<double>(random() >> 11), -53 + static_cast<int>(random() % 64)) -
          1.0e4;
    }
    for (const Form& f : forms) {
      ASSERT_EQ(fixedText(v, f.precision, f.width, f.zeroPad), printed(f.format, v))
          << f.format << " of " << printed("%.17g", v);
    }
  }
}

TEST(TextLine, IntegersAppendAndTheLineIsWrittenWhole) {
  TextLine line;
  // Written as a difference because 2147483648 does not fit an int.
  line.integer(-2147483647 - 1);
  line.append(' ');
  line.integer(0);
  line.append(" x");
  // A tie that goes to the even digit, -1.2, with the zeros placed after the sign to fill eight
  // characters.
  line.fixed(-1.25, 1, 8, true);
  EXPECT_EQ(line.text(), "-2147483648 0 x-00001.2");

  TempDir dir;
  const std::string path = dir.path() + "/line.txt";
  FILE* file = std::fopen(path.c_str(), "w");
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(line.writeTo(file));
  // Closing flushes the buffered text, so it must come before the file is read back.
  std::fclose(file);
  EXPECT_EQ(readWholeFile(path), line.text());
}
