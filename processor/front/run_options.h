// The option strings of a call: their globals and the parser that turns them into a run mode.
#pragma once
#include <cstdint>

#include "h/gnss_constants.h"

// Run modes.
enum : int {
  runModeInteractive = 0,
  runModeInteractiveVantor = 1,
  runModeBatch = 2,
  runModeVersion = 3,
  runModeSimulation = 4,
};

// Reset at the start of every parse.
extern int tropoEnabled;       // "-t"
extern double elevationMask;   // "-e", degrees
struct SimOptions {
  uint8_t genSimFiles;         // "-s" with four numbers
  uint8_t loadSimFiles;        // "-p", "-vantor"
  uint8_t scenarioMode;        // "-z"
  double simNoiseFactors[4];   // "-s": r1, r2, p1, p2 (stored, not used)
};
extern SimOptions simOptions;

// Kept from call to call until given again.
constexpr int surveyFilePathSize = 256;
extern char surveyFilePath[surveyFilePathSize];  // "-i", made absolute
extern int surveyFileGiven;
extern uint8_t mexFileOutput;                    // "-m"; cleared by "-s"
extern int32_t decimateInterval;                 // "-d", seconds
extern uint8_t decimateSet;
extern int32_t loadWindowStart;                  // "-c", seconds of week
extern int32_t loadWindowEnd;
extern uint8_t loadWindowSet;

constexpr int32_t maxDecimateInterval = gnss::weekSeconds;

// Parses argv[1..argc-1]; returns the run mode.
int parseOptions(int argc, char** argv, uint32_t& outputOptions, int32_t& laneBits,
                 int32_t& refSV, uint8_t& galileoEnabled);

// Makes the folder of a file the working directory ('/' and '\' both separate folders).
// Returns 0, or -1 when the folder cannot be entered.
int changeToFileFolder(const char* path);

// Derived output bits: double-difference ionosphere residuals when L1 and L2 are both chosen.
constexpr uint32_t outputIonoResiduals = 0x80;
constexpr uint32_t outputIonoResidualsElevation = 0x100;
