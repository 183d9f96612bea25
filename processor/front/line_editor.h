// The two line editors of interactive input. Both read keys from the console's key source,
// echo what they accept and end a line with Enter (CR or LF) once it holds a character; the
// Enter that ends a line is echoed as a line end, since the console scrolls.
#pragma once
#include <cstddef>

// Digits, '.' and '-' only; everything else is ignored. Returns 0 with a terminated line, or
// 1 on ESC (the buffer is then not terminated). Never writes more than size bytes: keys that
// would not leave room for the terminator are ignored.
int readNumber(char* buffer, size_t size);

// Any key but CR, LF and blank. Same results and bound as readNumber.
int readText(char* buffer, size_t size);
