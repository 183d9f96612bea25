// The .qz diagnostics files for Vantor: their names, which output option bit opens which of
// them, the file set of a driver call and the table of the names opened in a call.
#pragma once
#include <cstddef>
#include <cstdio>

// Output kinds, by index into a file set.
enum DiagKind : int {
  diagPhaseDDiff = 0,
  diagRangeDDiff = 1,
  diagPhaseSDiff = 2,
  diagRangeSDiff = 3,
  diagStatRange = 4,
  diagPhaseTimeDiff = 5,
  diagBaseline = 6,
  diagRec17Data = 7,
  diagIntegerEstimate = 8,
  diagIonoDDiff = 9,
  diagKindCount = 10,
};

constexpr int diagIonoLane = 3;       // the lane of the ionosphere files: no lane in the name
constexpr int diagOptionBitCount = 9;  // option bits 0 to 8 (values 1 to 256)
constexpr size_t diagFileNameSize = 32;  // room for the longest kind name and suffix

extern const char* const diagKindNames[diagKindCount];

// The handles of a driver call, indexed by kind; null where no file is open. Every handle is
// registered with the file registry with its place here as keeper, so closing all files
// nulls it.
struct DiagFileSet {
  FILE* file[diagKindCount];
};

// Kind name followed by the lane's suffix ("phaseDDiff", 0 -> "phaseDDiffL1.qz"); a lane
// outside the table gets ".qz", an unknown kind an empty name. Returns buffer.
char* diagFileName(char* buffer, size_t size, int kind, int lane);

// First kind and number of files of an option value (1 << bit); 0 and 0 for other values.
int diagFirstFileIndex(int option);
int diagFileCount(int option);

// Opens the files of every set bit (bits 0 to 8) in laneMode's names ("w"). A name that is
// another name of an input file is refused with one line and its handle stays null (that
// output is left out). A failed open closes the bit's files opened so far and asks to retry;
// ESC gives up with -2 (files of earlier bits stay open). Returns 1 when every bit's files are
// open or refused.
int openDiagFiles(DiagFileSet& files, unsigned optionBits);

// Opens one diagnostics file for writing into *keeper, unless its name is another name of an
// input file: that is refused with one line and *keeper stays null. False only when the open
// itself failed.
bool openDiagOutput(const char* name, FILE** keeper);

// Closes every open handle of the set and nulls it. False when a file did not get everything
// written to it (each such file is reported with one line naming it).
bool closeDiagFiles(DiagFileSet& files);

// The result of a diagnostics call whose files did not get everything written to them.
constexpr int diagFilesNotWritten = -4;

// Names of the files opened in the current call of the library. Nothing reads them; names
// beyond the table's room are not recorded.
constexpr int maxOutputFiles = 21;
constexpr int outputFileNameSize = 255;
extern char outputFileNames[maxOutputFiles][outputFileNameSize];
extern int outputFileCount;

void resetOutputFileNames();
// Appends a name (cut to the row's room); returns false when the table is full.
bool appendOutputFileName(const char* name);
