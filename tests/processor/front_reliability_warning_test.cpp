/*
 * Checks when a baseline solution is flagged as unreliable and how that warning is printed. The
 * first test calls the decision directly with a quality factor and three lane rms values. The
 * second goes through the printing path, where noteSearchQuality must come first because the
 * printer gets the quality from that earlier call.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/file_registry.h"
#include "processor/front/reliability_warning.h"
#include "processor/front/result_reports.h"
#include "processor/survey/station_records.h"
#include "tests/support/console_capture.h"
#include "tests/support/test_paths.h"

namespace {

// The lanes are in the order L1, L2, wide lane; everything else in the report stays zero.
BaselineReport reportWithRms(double l1, double l2, double wideLane) {
  BaselineReport report{};
  report.lanes[0].rms = l1;
  report.lanes[1].rms = l2;
  report.lanes[2].rms = wideLane;
  return report;
}

// The limits: a quality factor of 4.0 (the runner-up's rms twice the best) is trusted, a lane
// rms of 0.1 lanes (half the fraction the slip fixer accepts) is not.
TEST(ReliabilityWarning, QualityFactorAndResidualRmsLimits) {
  struct Case {
    const char* name;
    double quality, l1, l2, wideLane;
    bool warns;
  };
  // A NaN compares false with every limit, so the rows with NaN make sure it counts as a warning
  // and does not slip through.
  const Case cases[] = {
      {"good search, small residuals", 22.7, 0.005, 0.004, 0.006, false},
      {"quality 4.0", 4.0, 0.005, 0.004, 0.006, false},
      {"quality just below 4.0", 3.99, 0.005, 0.004, 0.006, true},
      {"a perfect best candidate", INFINITY, 0.005, 0.004, 0.006, false},
      {"no search quality", NAN, 0.005, 0.004, 0.006, true},
      {"L1 rms just below 0.1", 22.7, 0.0999, 0.004, 0.006, false},
      {"L1 rms 0.1", 22.7, 0.1, 0.004, 0.006, true},
      {"L2 rms 0.1", 22.7, 0.005, 0.1, 0.006, true},
      {"wide-lane rms 0.1", 22.7, 0.005, 0.004, 0.1, true},
      {"a rms that is no number", 22.7, NAN, 0.004, 0.006, true},
  };
  for (const Case& c : cases) {
    // The old text shows that the buffer is emptied when there is no warning.
    char text[320] = "stale";
    EXPECT_EQ(reliabilityWarning(reportWithRms(c.l1, c.l2, c.wideLane), c.quality, text,
                                 sizeof text),
              c.warns)
        << c.name;
    if (!c.warns) {
      EXPECT_STREQ(text, "") << c.name;
    }
  }
}

TEST(ReliabilityWarning, OneLineOnTheConsoleAndInTheResultsFile) {
  ConsoleCapture console;
  TempDir dir;
  const std::string path = dir.file("results.txt");
  ASSERT_NE(openTrackedFile(path.c_str(), "w", &resultsFile), nullptr);
  const char* line =
      "WARNING: INTEGER AMBIGUITIES NOT RELIABLE: quality factor 1.5 (trusted from 4.0), residual "
      "rms L1 455.9 L2 651.1 wide lane 213.0 milli-lanes (trusted below 100)";
  // The rms values are in lanes and print in thousandths: 0.4559 becomes 455.9.
  noteSearchQuality(1.5);
  printReliabilityWarning(reportWithRms(0.4559, 0.6511, 0.2130));
  EXPECT_EQ(console.output(), std::string("\n") + line + "\n");
  console.clear();
  noteSearchQuality(22.7);
  printReliabilityWarning(reportWithRms(0.005, 0.004, 0.006));
  EXPECT_EQ(console.output(), "");
  closeTrackedFile(resultsFile);
  // The file is read after closing, when all output is flushed. It holds one line, so the reliable
  // second result added nothing.
  EXPECT_EQ(readWholeFile(path), std::string("\n") + line + "\n");
}

}  // namespace
