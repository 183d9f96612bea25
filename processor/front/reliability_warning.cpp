/*
 * Judges the integers of a final report by the latest search's quality factor, which
 * noteSearchQuality keeps here, and the three lanes' residual rms, then prints any warning.
 */
#include "processor/front/reliability_warning.h"

#include <cmath>
#include <cstdio>

#include "platform/console.h"
#include "processor/front/result_reports.h"
#include "processor/survey/station_records.h"

namespace {

// NaN until a search is noted: it fails the comparison below, so a report without a search gets
// the warning.
double searchQuality = NAN;

}  // namespace

void noteSearchQuality(double quality) { searchQuality = quality; }

bool reliabilityWarning(const BaselineReport& report, double quality, char* text, size_t size) {
  if (size == 0) return false;
  text[0] = '\0';
  // One failing test is enough: quality 9 with a single lane at exactly 0.1 still warns.
  bool trusted = quality >= trustedQualityFactor;
  for (const LaneBaseline& lane : report.lanes) trusted = trusted && lane.rms < untrustedResidualRms;
  if (trusted) return false;
  snprintf(text, size,
           "WARNING: INTEGER AMBIGUITIES NOT RELIABLE: quality factor %.1f (trusted from %.1f), "
           "residual rms L1 %.1f L2 %.1f wide lane %.1f milli-lanes (trusted below %.0f)",
           quality, trustedQualityFactor, 1000.0 * report.lanes[0].rms,
           1000.0 * report.lanes[1].rms, 1000.0 * report.lanes[2].rms,
           1000.0 * untrustedResidualRms);
  return true;
}

void printReliabilityWarning(const BaselineReport& report) {
  char text[320];
  if (!reliabilityWarning(report, searchQuality, text, sizeof text)) return;
  consolePrintf("\n%s\n", text);
  if (!resultsFile) return;
  fprintf(resultsFile, "\n%s\n", text);
  checkResultsFile();
}
