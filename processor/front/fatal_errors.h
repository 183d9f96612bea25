// The program-wide error codes and their reporter.
#pragma once

// 0 success, 1 cancelled or done, negative: the fatal errors below.
enum : int {
  errNoMemory = -1,
  errNoBasePosition = -2,
  errPreamble = -3,
  errNoDataFiles = -4,
  errSilent = -5,
  errNoChannels = -6,
  errNoAntennaIni = -7,
  errNoPhaseCentreFile = -8,
  errAntennaCode = -9,
  errJ00Header = -10,
  errNoDataLoaded = -11,
  errJ01Decode = -12,
  errSimThread = -13,
  errSvIndex = -14,
};

// The fixed message of a code, or null when the code has none (0, positives, -5, unknown).
const char* fatalErrorMessage(int code);

// Frees both stations' epoch lists, clears the screen, prints the code's message if it has
// one and closes every file the library opened. Returns to the caller, which decides the rest.
void reportFatalError(int code);

// Closes every file the library opened (never the host's standard streams). The argument is
// the signal number when it runs as a handler; it is not used.
void closeAllFiles(int);
