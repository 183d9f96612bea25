// A FILE* that writes into memory, for checking what the diagnostics writers print.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <string>

class MemoryFile {
 public:
  MemoryFile() : file_(open_memstream(&data_, &size_)) {}
  ~MemoryFile() {
    close();
    free(data_);
  }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  FILE* file() const { return file_; }
  // The text written; the stream is closed by the first call.
  std::string text() {
    close();
    return std::string(data_, size_);
  }

 private:
  void close() {
    if (file_) fclose(file_);
    file_ = nullptr;
  }
  char* data_ = nullptr;
  size_t size_ = 0;
  FILE* file_;
};
