// Captures console output into a string and feeds scripted keys, for the life of the object.
#pragma once
#include <string>

class ConsoleCapture {
 public:
  explicit ConsoleCapture(std::string keys = "");
  ~ConsoleCapture();
  ConsoleCapture(const ConsoleCapture&) = delete;
  ConsoleCapture& operator=(const ConsoleCapture&) = delete;
  const std::string& output() const { return output_; }
  void clear() { output_.clear(); }
  void setKeys(std::string keys);

 private:
  static void sink(const char* text, void* self);
  static int key(void* self);
  std::string output_;
  std::string keys_;
  size_t next_ = 0;
};
