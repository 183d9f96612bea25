// The "%" comment header that opens each pass's section of a diagnostics file.
#pragma once
#include <cstdio>

// Writes the header into each file of the option (diagFileCount of them, from handles[0]),
// stopping at the first null handle. lane is laneMode's value, refSV the pass's reference.
void writeDiagHeader(FILE* const* handles, int lane, int option, int refSV);

// The L1 and L2 code-type lines that end the header, from both stations' dataTypes flags.
void writeCodeTypeHeader(FILE* file);
