// Console of the library: one output sink for every message and echo, one key source for input.
// In the host the sink is the MATLAB/Octave command window; in unit tests it is a string.
#pragma once
#include <cstddef>
#include <string>

// Output. Text is sent as the system writes it; the console maps the glyph bytes the system
// uses (0xF8 degree sign, 0xDB block, and the tracking chart's 0x16 bar and 0x0F mark) to UTF-8
// as code page 437 draws them. Files keep the bytes themselves.
using ConsoleSink = void (*)(const char* text, void* context);
void setConsoleSink(ConsoleSink sink, void* context);  // null: standard output
ConsoleSink consoleSinkInUse(void** context);           // the sink text goes to now
void consoleWrite(const char* text);
void consolePrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void consolePutChar(int c);
std::string consoleGlyphs(const char* text);  // the mapping consoleWrite applies
void consoleWarning(const char* text);  // "warning: text", as the host shows its warnings

// Input. consoleGetKey is the system's single-key read: a terminal is read key by key in raw
// mode (127 reads as backspace 8), a pipe byte by byte. End of input is sticky and reads as
// ESC (27) from then on.
using KeySource = int (*)(void* context);  // next byte 0..255, or -1 at end of input
void setKeySource(KeySource source, void* context);  // null: standard input
int consoleGetKey();
bool consoleInputEnded();
void resetConsoleInput();  // forget a sticky end of input (a new call of the library)

// Confirmation keys. At end of input the main menu's quit question counts as confirmed and
// every other question as refused, so a scripted session always ends and never changes data.
bool confirmKeyIsYes(int key);
bool confirmQuitKeyIsYes(int key);

constexpr int keyEsc = 27;
constexpr int keyBackspace = 8;
constexpr int keyCr = 13;
constexpr int keyLf = 10;
