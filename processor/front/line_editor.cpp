/*
 * Builds a typed line key by key for both readers, which share one loop and differ only in the
 * test for accepted keys.
 */
#include "processor/front/line_editor.h"

#include "platform/console.h"

namespace {

bool numberKey(int key) { return (key >= '0' && key <= '9') || key == '.' || key == '-'; }
bool textKey(int key) { return key != keyCr && key != keyLf && key != ' '; }

int editLine(char* buffer, size_t size, bool (*accepts)(int)) {
  if (size == 0) return 1;
  size_t count = 0;
  for (;;) {
    int key = consoleGetKey();
    if (key == keyCr || key == keyLf) {
      if (count == 0) continue;
      buffer[count] = '\0';
      consoleWrite("\n");  // the console scrolls: the next text starts on a new line
      return 0;
    }
    if (key == keyEsc) return 1;
    if (key == keyBackspace) {
      if (count == 0) continue;
      // A backspace alone only moves the cursor, so a blank overwrites the character and a second
      // backspace returns to its place.
      consoleWrite("\b \b");
      --count;
      continue;
    }
    // One byte stays free for the terminator: a size of 80 takes 79 characters.
    if (!accepts(key) || count + 1 >= size) continue;
    buffer[count++] = static_cast<char>(key);
    consolePutChar(key);
  }
}

}  // namespace

int readNumber(char* buffer, size_t size) { return editLine(buffer, size, numberKey); }
int readText(char* buffer, size_t size) { return editLine(buffer, size, textKey); }
