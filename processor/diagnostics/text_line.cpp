/*
 * Formats numbers with to_chars in a stack buffer, which ignores the locale, then adds the padding
 * by hand while appending to the line.
 */
#include "processor/diagnostics/text_line.h"

#include <charconv>
#include <cmath>

namespace {

// Room for the longest fixed form of a double: 309 digits, a sign, a point and the decimals.
constexpr size_t fixedRoom = 400;
// Holds the longest text to 309 digits, sign, point and 40 decimals, 351 characters, so to_chars
// cannot run out of fixedRoom.
constexpr int maxPrecision = 40;

}  // namespace

void TextLine::fixed(double v, int precision, int width, bool zeroPad) {
  char digits[fixedRoom];
  if (precision > maxPrecision) precision = maxPrecision;
  const std::to_chars_result r =
      std::to_chars(digits, digits + sizeof digits, v, std::chars_format::fixed, precision);
  const size_t length = static_cast<size_t>(r.ptr - digits);
  const size_t padding = width > 0 && static_cast<size_t>(width) > length ? width - length : 0;
  if (padding == 0) {
    text_.append(digits, length);
  } else if (zeroPad && std::isfinite(v)) {
    // The zeros go between sign and digits: -1.5 with precision 1 and width 6 becomes -001.5, not
    // 00-1.5.
    const size_t sign = digits[0] == '-' ? 1 : 0;
    text_.append(digits, sign);
    text_.append(padding, '0');
    text_.append(digits + sign, length - sign);
  } else {
    text_.append(padding, ' ');
    text_.append(digits, length);
  }
}

void TextLine::integer(long long v) {
  char digits[24];
  const std::to_chars_result r = std::to_chars(digits, digits + sizeof digits, v);
  text_.append(digits, static_cast<size_t>(r.ptr - digits));
}

bool TextLine::writeTo(FILE* file) const {
  return std::fwrite(text_.data(), 1, text_.size(), file) == text_.size();
}
