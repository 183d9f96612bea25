// The processing steps' reports on the console and, while a results file is open, in that file:
// the banner, the results-file header, the data segments, the wide-lane integers, the baseline
// report and the angle text they use; and the prompts the steps wait on.
#pragma once
#include <cstddef>
#include <cstdint>

struct DataSegment;

constexpr const char* productName = "TESSIO";

// The prompt at the row, then a key; true when the key was ESC.
bool promptKeyIsEsc(int row, const char* prompt);
// The text at the row, then a key.
void waitKeyAt(int row, const char* prompt);

void printProcessorBanner();

// Every report ends by checking that the results file has all it was given (checkResultsFile):
// a file a write did not reach is reported (one line naming it), closed and left out of the rest
// of the run, and resultsFileFailed() tells so until clearResultsFileFailure() (a new results
// file).
void checkResultsFile();
bool resultsFileFailed();
void clearResultsFileFailure();

// Rewrites the results file from its start (the old report is cut off); nothing without a file.
void writeResultsHeader(int manual);

// The stored segments and the optimum.
void printDataSegments(int interactive, int minSats, const DataSegment* optimum);

// The method name of the wide-lane code part (ambMethod).
const char* wideLaneMethodName(int method);

// The wide-lane integers of the segment's satellites; arrays addressed by satellite index.
// errors (float) and trueErrors are used only with a reference baseline.
void printWideLaneIntegers(int interactive, const DataSegment* segment, const double* integers,
                           const double* errors, const int32_t* trueErrors,
                           const int32_t* epochs, double rms);

// The integer search as its report shows it: the eleven kept candidates and the chosen one.
constexpr int searchReportCandidates = 11;
constexpr int maxSearchedSats = 43;  // one epoch's satellites but the reference

struct SearchCandidateRow {
  int8_t offsets[maxSearchedSats];  // lanes, one per searched satellite
  double rms;                       // cycles, at the generation epoch
  double meanRms;                   // cycles, over the epochs used
};

struct IntegerSearchReport {
  const DataSegment* segment;
  SearchCandidateRow candidates[searchReportCandidates];
  int best;                          // index of the chosen candidate
  const int* searched;               // satellite indexes, segment's satellite count - 1 of them
  const int32_t* integerErrors;      // wide-lane integer minus reference integer, by index
  double bestBaseline[3];            // the chosen candidate's, after the initial estimate
  double initialBaseline[3];         // the chosen candidate's at the end of the search
  double initialRms;                 // its mean rms then
  int32_t improvedEpochs;
  int32_t initialEpochs;
  double quality;
};

void printIntegerSearch(int interactive, const IntegerSearchReport& report);

// One lane of the final baseline report.
struct LaneBaseline {
  int32_t epochs;
  double xyz[3];
  double sigmas[3];     // mm
  double enuSigmas[3];  // mm
  double rms;           // lanes
  double length;
  double enu[3];        // east, north, up
};

struct BaselineReport {
  LaneBaseline lanes[3];  // by lane 0 L1, 1 L2, 2 wide lane
  double latitude;        // station 1, radians
  double longitude;
  double height;
  double rdop;
};

// Lanes 0, 1, 2, or only `lane` when singleLane is set.
void printBaselineReport(int manual, const BaselineReport& report, int singleLane, int lane);

// The lane's name in the baseline report: "L1-ONLY  ", "L2-ONLY  " or "WIDE-LANE".
const char* reportLaneName(int lane);

// Where station 2's geometry was recomputed, on the console and in the results file: at the
// a-priori baseline (source "code" or "reference") before the slip fixer, and at the baseline of
// the last of the final baselines' rounds.
void printAprioriGeometry(const char* source, const double baseline[3]);
void printFinalGeometry(const double baseline[3], int rounds);

// Degrees as "N 33\xF8 30'  0.000\"" (longitude: E or W); returns text.
char* formatLatLon(int longitude, double degrees, char* text, size_t size);
