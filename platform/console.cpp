/*
 * Sends formatted text and single characters through consoleWrite, which maps glyph bytes and
 * hands the result to the current sink, and reads keys from a replaceable source. The sink and its
 * context are swapped and read together under sinkMutex. Once a source returns a negative value,
 * consoleGetKey stops calling it until setKeySource or resetConsoleInput clears inputEnded, and
 * the confirmation tests read that same flag.
 */
#include "platform/console.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

void stdoutSink(const char* text, void*) {
  std::fputs(text, stdout);
  std::fflush(stdout);
}

std::mutex sinkMutex;
ConsoleSink currentSink = stdoutSink;
void* sinkContext = nullptr;

int stdinKey(void*) {
  unsigned char c = 0;
  if (!isatty(STDIN_FILENO)) {
    ssize_t n = read(STDIN_FILENO, &c, 1);
    return n == 1 ? c : -1;
  }
  termios saved{};
  if (tcgetattr(STDIN_FILENO, &saved) != 0) return -1;
  termios raw = saved;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  // Block until one byte arrives, with no timeout.
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  ssize_t n = read(STDIN_FILENO, &c, 1);
  // The saved mode goes back before the result is tested, so a failed read also gives the terminal
  // its line editing and echo back.
  tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  if (n != 1) return -1;
  return c == 127 ? keyBackspace : c;
}

KeySource currentSource = stdinKey;
void* sourceContext = nullptr;
bool inputEnded = false;

}  // namespace

void setConsoleSink(ConsoleSink sink, void* context) {
  std::lock_guard<std::mutex> lock(sinkMutex);
  currentSink = sink ? sink : stdoutSink;
  sinkContext = sink ? context : nullptr;
}

std::string consoleGlyphs(const char* text) {
  std::string out;
  for (const char* p = text; *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c == 0xF8)
      out += "\xC2\xB0";  // degree sign
    else if (c == 0xDB)
      out += "\xE2\x96\x88";  // full block
    else if (c == 0x16)
      out += "\xE2\x96\xAC";  // the tracking chart's bar (code page 437)
    else if (c == 0x0F)
      out += "\xE2\x98\xBC";  // the chart's mark of many slips (code page 437)
    else
      out += static_cast<char>(c);
  }
  return out;
}

ConsoleSink consoleSinkInUse(void** context) {
  std::lock_guard<std::mutex> lock(sinkMutex);
  if (context) *context = sinkContext;
  return currentSink;
}

void consoleWrite(const char* text) {
  std::string mapped = consoleGlyphs(text);
  void* context = nullptr;
  // The pair is copied under the lock but the sink runs without it, so a sink may itself call
  // setConsoleSink without deadlock.
  ConsoleSink sink = consoleSinkInUse(&context);
  sink(mapped.c_str(), context);
}

void consoleWarning(const char* text) { consolePrintf("warning: %s\n", text); }

void consolePrintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  // Measuring uses up a va_list, so the first pass works on a copy and args stays fresh for the
  // second.
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n < 0) {
    va_end(args);
    return;
  }
  std::vector<char> buffer(static_cast<size_t>(n) + 1);
  std::vsnprintf(buffer.data(), buffer.size(), format, args);
  va_end(args);
  consoleWrite(buffer.data());
}

void consolePutChar(int c) {
  char text[2] = {static_cast<char>(c), 0};
  consoleWrite(text);
}

void setKeySource(KeySource source, void* context) {
  currentSource = source ? source : stdinKey;
  sourceContext = source ? context : nullptr;
  inputEnded = false;
}

int consoleGetKey() {
  if (inputEnded) return keyEsc;
  int c = currentSource(sourceContext);
  if (c < 0) {
    inputEnded = true;
    return keyEsc;
  }
  return c & 0xFF;
}

bool consoleInputEnded() { return inputEnded; }

void resetConsoleInput() { inputEnded = false; }

bool confirmKeyIsYes(int key) {
  if (inputEnded) return false;
  return key == 'y' || key == 'Y';
}

bool confirmQuitKeyIsYes(int key) {
  // The flag is tested before the key, since the ESC returned at end of input would otherwise
  // count as no.
  if (inputEnded) return true;
  return key == 'y' || key == 'Y';
}
