/*
 * Points the global console sink and key source at this object, so printed text piles up in
 * output_ and key requests are served from keys_ until the destructor detaches both.
 */
#include "tests/support/console_capture.h"

#include "platform/console.h"

ConsoleCapture::ConsoleCapture(std::string keys) : keys_(std::move(keys)) {
  setConsoleSink(&ConsoleCapture::sink, this);
  setKeySource(&ConsoleCapture::key, this);
}

ConsoleCapture::~ConsoleCapture() {
  setConsoleSink(nullptr, nullptr);
  setKeySource(nullptr, nullptr);
}

void ConsoleCapture::setKeys(std::string keys) {
  keys_ = std::move(keys);
  next_ = 0;
  setKeySource(&ConsoleCapture::key, this);
}

void ConsoleCapture::sink(const char* text, void* self) {
  static_cast<ConsoleCapture*>(self)->output_ += text;
}

int ConsoleCapture::key(void* self) {
  auto* capture = static_cast<ConsoleCapture*>(self);
  if (capture->next_ >= capture->keys_.size()) return -1;
  // The cast keeps bytes above 127 from coming out negative.
  return static_cast<unsigned char>(capture->keys_[capture->next_++]);
}
