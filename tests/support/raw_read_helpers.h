// Reads a whole raw file through read_record the way the loader does, for the reader tests.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "rawdata/expand_context.h"
#include "tests/support/raw_record_builder.h"

struct RawRead {
  int type;
  uint8_t status;
  Bytes record;  // raw_rec's bytes when a record came back
  uint8_t format;
};

struct RawReadLog {
  std::vector<RawRead> reads;
  bool ended = false;  // ended by status 1 or the end-of-file flag within the call limit
  std::vector<Bytes> records() const;
  std::vector<uint8_t> statuses() const;  // statuses of the -1 results
};

// A decoder context on the heap (it holds over 1 MB of buffers), initialised.
std::unique_ptr<j01_expand_t> rawNewContext();
// Writes bytes to a file in dir and reads it to its end with read_record, at most maxCalls calls.
RawReadLog rawReadFile(const std::string& path, size_t maxCalls, j01_expand_t* ctx = nullptr);
// The same from memory through an unbuffered stream; *pulled counts every byte the reader took
// from it, rereads after seeks included.
RawReadLog rawReadCounted(const Bytes& bytes, size_t maxCalls, size_t* pulled);
