// The report of the integer ambiguity search.
#pragma once
#include <cstdint>

struct DataSegment;
struct IntCandidate;

struct SearchReport {
  int manual;
  const DataSegment* segment;
  const IntCandidate* best;
  const int* searched;          // satellite indexes, entry k of the offsets
  int searchedCount;
  const int32_t* integerErrors;  // the reference integers by satellite index (with a reference)
  const double* initialBaseline;
  double initialRms;
  uint32_t improvedEpochs;
  uint32_t initialEpochs;
  double quality;
};

void printIntegerSearch(const SearchReport& report);

// The prompt at row 24, then a key; true when it was ESC.
bool promptEscAt24(const char* prompt);
