/*
 * Builds the names of the diagnostics files, opens the ones that a set of option bits asks for,
 * and closes them again. Option bits lead through one table to a run of consecutive kinds, and a
 * kind is both the index into the caller's file set and the index of its base name. Opening goes
 * bit by bit, with a prompt to retry when a file cannot be opened. The names of files that did
 * open are kept in a table shared across the program until it is reset.
 */
#include "processor/diagnostics/diagnostics_files.h"

#include <cstring>

#include "platform/console.h"
#include "platform/file_registry.h"
#include "processor/front/processing_options.h"
#include "processor/front/screen.h"

// Indexed by DiagKind, so the order here must follow the enum.
const char* const diagKindNames[diagKindCount] = {
    "phaseDDiff", "rangeDDiff", "phaseSDiff",      "rangeSDiff",      "statRange",
    "phaseTimeDiff", "baseline", "rec17Data", "integerEstimate", "ionoDDiff",
};

char outputFileNames[maxOutputFiles][outputFileNameSize] = {};
int outputFileCount = 0;

namespace {

constexpr int laneSuffixCount = 6;
// Indexed by lane number; entry 3 is diagIonoLane, whose suffix names no lane.
const char* const laneSuffixes[laneSuffixCount] = {"L1.qz", "L2.qz", "WL.qz",
                                                   ".qz",   "L5.qz", "L2C.qz"};

// A run of consecutive kinds, so an option's handles lie side by side in the file set and can be
// passed as one pointer to the first.
struct BitFiles {
  int firstKind;
  int count;
};

// By option bit 0 to 8.
constexpr BitFiles bitFiles[diagOptionBitCount] = {
    {0, 0},                  // 1: console only
    {diagPhaseDDiff, 2},     // 2: phase and range residuals
    {diagStatRange, 1},      // 4
    {diagBaseline, 1},       // 8
    {diagRec17Data, 1},      // 16
    {diagIntegerEstimate, 1},  // 32
    {diagPhaseDDiff, 2},     // 64: residuals with elevation, azimuth, signal strength
    {diagIonoDDiff, 1},      // 128
    {diagIonoDDiff, 1},      // 256
};

// Matches a value with exactly one bit set: 64 gives kinds 0 and 1, while a combination such as 66
// gives no files.
BitFiles filesOfOption(int option) {
  for (int bit = 0; bit < diagOptionBitCount; ++bit) {
    if (option == (1 << bit)) return bitFiles[bit];
  }
  return {0, 0};
}

void closeKinds(DiagFileSet& files, int firstKind, int count) {
  for (int k = count - 1; k >= 0; --k) closeTrackedFile(files.file[firstKind + k]);
}

// Opens the files of one bit; false (and none of them left open) when one cannot be opened.
bool openBitFiles(DiagFileSet& files, int bit) {
  const BitFiles& set = bitFiles[bit];
  // Bits 7 and 8 ignore laneMode, so their file is "ionoDDiff.qz" in every lane.
  int lane = bit >= 7 ? diagIonoLane : laneMode;
  for (int k = 0; k < set.count; ++k) {
    int kind = set.firstKind + k;
    char name[diagFileNameSize];
    diagFileName(name, sizeof name, kind, lane);
    // Bits 1 and 6 (and 7 and 8) share their kinds: the later open replaces the earlier one.
    closeTrackedFile(files.file[kind]);
    if (!openDiagOutput(name, &files.file[kind])) {
      // Closes only the k files opened before the failing one, so a retry starts the bit afresh.
      closeKinds(files, set.firstKind, k);
      return false;
    }
    // A refused file counts as success but has a null handle, so its name is not recorded. A full
    // name table does not fail the open either.
    if (files.file[kind]) appendOutputFileName(name);
  }
  return true;
}

// Asks whether to retry; false on ESC, after putting the menu marker back.
bool retryOpen(int bit) {
  consoleWrite("CANNOT OPEN OUTPUT FILE FOR MATLAB\n\n");
  consoleWrite("<press any key to retry, or ESC to cancel output>");
  if (consoleGetKey() != keyEsc) return true;
  // Moves the ">" from the chosen option's menu row to row 6, the row of option 0.
  gotoRowCol(6 + bit, 10);
  consoleWrite(" ");
  gotoRowCol(6, 10);
  consoleWrite(">");
  return false;
}

}  // namespace

char* diagFileName(char* buffer, size_t size, int kind, int lane) {
  if (size == 0) return buffer;
  buffer[0] = '\0';
  if (kind < 0 || kind >= diagKindCount) return buffer;
  const char* suffix = lane >= 0 && lane < laneSuffixCount ? laneSuffixes[lane] : ".qz";
  snprintf(buffer, size, "%s%s", diagKindNames[kind], suffix);
  return buffer;
}

int diagFirstFileIndex(int option) { return filesOfOption(option).firstKind; }
int diagFileCount(int option) { return filesOfOption(option).count; }

int openDiagFiles(DiagFileSet& files, unsigned optionBits) {
  // Handles are overwritten here without being closed, so the set must not hold open files on
  // entry.
  for (FILE*& f : files.file) f = nullptr;
  for (int bit = 0; bit < diagOptionBitCount; ++bit) {
    if (!(optionBits & (1u << bit))) continue;
    while (!openBitFiles(files, bit)) {
      if (!retryOpen(bit)) return -2;
    }
  }
  return 1;
}

bool openDiagOutput(const char* name, FILE** keeper) {
  *keeper = nullptr;
  if (const char* input = inputFileNamed(name)) {
    consolePrintf("OUTPUT FILE %s IS THE INPUT FILE %s: NOT WRITTEN\n", name, input);
    return true;
  }
  return openTrackedFile(name, "w", keeper) != nullptr;
}

bool closeDiagFiles(DiagFileSet& files) {
  bool written = true;
  // The close stands before the && so that a file which failed earlier does not keep the remaining
  // ones from being closed.
  for (FILE*& f : files.file) written = closeTrackedFile(f) == 0 && written;
  return written;
}

void resetOutputFileNames() {
  memset(outputFileNames, 0, sizeof outputFileNames);
  outputFileCount = 0;
}

bool appendOutputFileName(const char* name) {
  if (outputFileCount >= maxOutputFiles) return false;
  snprintf(outputFileNames[outputFileCount++], outputFileNameSize, "%s", name);
  return true;
}
