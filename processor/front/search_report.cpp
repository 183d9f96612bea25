/*
 * Prints the outcome of the integer search. A manual run first gets the table of candidates on the
 * console; the quality factor and the initial and improved baselines then go to the console and,
 * when a results file is open, to that file under its own heading. The candidates come from the
 * shared intCandidates, the rest from the SearchReport.
 */
#include "processor/front/search_report.h"

#include <cstdarg>
#include <cstdio>

#include "h/sat_index.h"
#include "platform/console.h"
#include "processor/front/processing_options.h"
#include "processor/front/result_reports.h"
#include "processor/front/screen.h"
#include "processor/processing/integer_search.h"
#include "processor/survey/station_records.h"

namespace {

// Whether every offset of the candidate is the negated reference integer of its satellite.
bool correctOffsets(const SearchReport& r, const IntCandidate& c) {
  // Without a reference no candidate is marked. Offset k belongs to satellite r.searched[k]: a
  // reference value of 2 needs offset -2, and one mismatch rejects the candidate.
  if (!refBaselineAvailable || !r.integerErrors) return false;
  for (int k = 0; k < r.searchedCount; ++k) {
    if (c.offsets[k] != -r.integerErrors[r.searched[k]]) return false;
  }
  return true;
}

void printCandidates(const SearchReport& r) {
  clearScreen();
  consolePrintf("FAST INTEGER AMBIGUITY SEARCH [+- %d lane] ", searchWidth);
  consoleWrite("& INITIAL BASELINE SOLUTION\n\n");
  consoleWrite("Estimated integer ambiguites checked for SVs: ");
  for (int k = 0; k < r.searchedCount; ++k) consolePrintf("%d  ", satIndexNumber(r.searched[k]));
  consoleWrite("\n\n  Offsets [lanes]     Residual rms     Average rms");
  consoleWrite(" [milli-lanes]\n");
  for (const IntCandidate& c : intCandidates) {
    consoleWrite("  ");
    for (int k = 0; k < r.searchedCount; ++k) consolePrintf("%2d ", c.offsets[k]);
    consolePrintf("%c%14.1f", correctOffsets(r, c) ? '*' : ' ', c.rms * 1000.0);
    // Compares addresses, so r.best must point into intCandidates itself; a copy with equal values
    // would not get the "**" mark or its initial rms.
    if (&c == r.best) {
      consolePrintf("%16.1f  :  %.1f **\n", r.initialRms * 1000.0, c.meanRms * 1000.0);
    } else {
      consolePrintf("%16.1f\n", c.meanRms * 1000.0);
    }
  }
  consoleWrite("\n");
  if (refBaselineAvailable) consoleWrite("* Correct set of offsets     ");
  consoleWrite("** Minimum average residual rms (initial:updated)\n\n");
}

// A null file selects the console. Formatting the lines once, before choosing the target, keeps
// both outputs alike; r.best must not be null.
void printBaselines(FILE* file, const SearchReport& r) {
  char text[3][160];
  snprintf(text[0], sizeof text[0], "Integer ambiguity resolution quality factor: %.1f\n",
           r.quality);
  snprintf(text[1], sizeof text[1], "Initial  baseline x,y,z [%4u epochs]: %.3f  %.3f  %.3f  [m]\n",
           r.initialEpochs, r.initialBaseline[0], r.initialBaseline[1], r.initialBaseline[2]);
  snprintf(text[2], sizeof text[2], "Improved baseline x,y,z [%4u epochs]: %.3f  %.3f  %.3f  [m]\n",
           r.improvedEpochs, r.best->baseline[0], r.best->baseline[1], r.best->baseline[2]);
  for (const char* line : text) {
    if (file) {
      fputs(line, file);
    } else {
      consoleWrite(line);
    }
  }
}

}  // namespace

void printIntegerSearch(const SearchReport& r) {
  if (r.manual) {
    printCandidates(r);
  } else {
    gotoRowCol(15, 10);
  }
  printBaselines(nullptr, r);
  if (!resultsFile) return;
  fprintf(resultsFile, "INTEGER AMBIGUITY SEARCH [+- %d lane]:\n\n", searchWidth);
  printBaselines(resultsFile, r);
  fputs("\n", resultsFile);
}

bool promptEscAt24(const char* prompt) { return promptKeyIsEsc(24, prompt); }
