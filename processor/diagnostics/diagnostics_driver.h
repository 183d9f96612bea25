// Diagnostics for Vantor: batch passes or, with no option bits, the interactive menu.
#pragma once
#include <cstdint>

// Positive when done, -1 cancelled, -2 no data, -3 no reference baseline, -4 (diagFilesNotWritten)
// a diagnostics file that did not get everything written to it.
int diagnosticsDriver(uint16_t options, int refSV, uint16_t lane, uint8_t galileoEnabled);

// The diagnostics menu for a lane: the option value chosen (1, 2, 4, 8 or 16), -1 on ESC.
int diagOptionMenu(int lane);

// 1 with a reference baseline; otherwise -3 after saying so.
int checkReferenceBaseline();
