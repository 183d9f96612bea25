// One line of a diagnostics file, built in memory: the printf conversions of the rows ("%f" with
// a precision, a width and the 0 flag; "%d"), giving the same text as printf does.
#pragma once
#include <cstddef>
#include <cstdio>
#include <string>

class TextLine {
 public:
  void clear() { text_.clear(); }
  void append(const char* text) { text_ += text; }
  void append(char c) { text_ += c; }
  // "%<width>.<precision>f"; with zeroPad "%0<width>.<precision>f" (a NaN or infinity is padded
  // with spaces, as printf does).
  void fixed(double v, int precision, int width = 0, bool zeroPad = false);
  void integer(long long v);  // "%lld"
  // Writes the line to file; false when the file takes less than all of it.
  bool writeTo(FILE* file) const;
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};
