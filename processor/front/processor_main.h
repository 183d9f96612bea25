// The program's main function and its run modes.
#pragma once
#include <cstdint>

// argv[0] is null; argv[1..argc-1] are the option strings of the call. Returns 0.
int processorMain(int argc, char** argv);

// Runs a parsed run mode. Returns 1 when the call is to end at once (version only, a failed
// batch load, a failed worker start), 0 when the survey data and files are to be released.
int runProcessor(int runMode, uint32_t outputOptions, int32_t laneBits, int32_t refSV,
                 uint8_t galileoEnabled);

// A small keyed store of doubles: stores value at index unless readOnly, returns the stored one.
double storedValueTable(int index, bool readOnly, double value);
