/*
 * Hands out a file's bytes from a block that is loaded again once at_ reaches end_, so calls of
 * get and read can be mixed.
 */
#include "processor/survey/block_reader.h"

#include <algorithm>
#include <cstring>

BlockReader::BlockReader(FILE* file, size_t blockBytes) : file_(file), block_(blockBytes) {}

bool BlockReader::refill() {
  at_ = 0;
  end_ = std::fread(block_.data(), 1, block_.size(), file_);
  // A read error that delivers no bytes looks the same as the end of the file.
  return end_ > 0;
}

int BlockReader::get() {
  if (at_ == end_ && !refill()) return EOF;
  return block_[at_++];
}

size_t BlockReader::read(uint8_t* out, size_t n) {
  size_t done = 0;
  while (done < n) {
    if (at_ == end_ && !refill()) break;
    const size_t part = std::min(n - done, end_ - at_);
    std::memcpy(out + done, block_.data() + at_, part);
    at_ += part;
    done += part;
  }
  return done;
}
