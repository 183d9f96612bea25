// A file read in blocks of its own: a reader of short records through a small stdio buffer would
// otherwise make one system call per buffer's worth. It reads ahead of what it hands out, so the
// file is left for this reader alone until it closes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

class BlockReader {
 public:
  explicit BlockReader(FILE* file, size_t blockBytes = size_t(64) << 10);
  int get();                            // the next byte, EOF at the end, as fgetc
  size_t read(uint8_t* out, size_t n);  // up to n bytes, fewer at the end, as fread

 private:
  bool refill();
  FILE* file_;
  std::vector<uint8_t> block_;
  size_t at_ = 0;
  size_t end_ = 0;
};
