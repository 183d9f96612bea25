// How a processing run ends: a baseline that is not a number is no result, and a results file
// that lost a write does not let the run claim success. Through "7" on an exact synthetic survey.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/file_registry.h"
#include "processor/front/processing_drivers.h"
#include "processor/front/processing_options.h"
#include "processor/front/result_reports.h"
#include "processor/geometry/sat_positions.h"
#include "processor/survey/station_records.h"
#include "tests/support/console_capture.h"
#include "tests/support/geometry_fixtures.h"
#include "tests/support/test_paths.h"

namespace {

const double kBaseline[3] = {-1205.5, 3100.0, 452.25};
const char* const kComplete = "<PROCESSING COMPLETE, press any key to exit>";
const char* const kFailed = "BASELINE SOLUTION FAILED: THE BASELINE IS NOT A FINITE NUMBER\n";

class RunEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    installSyntheticSurvey(syntheticSky(6, kBaseline, 10));
    prepareSatPositions();
    clearTropoDelays();
    for (int k = 0; k < 3; ++k) refBaseline[k] = kBaseline[k];
    refBaselineAvailable = 1;
    savedLane = laneMode;
    laneMode = 0;
    clearResultsFileFailure();
  }
  void TearDown() override {
    closeAllTrackedFiles();
    clearSyntheticSurvey();
    laneMode = savedLane;
    clearResultsFileFailure();
  }
  std::string run(FILE* results) {
    resultsFile = results;
    ConsoleCapture console(" ");
    referenceBaselineDetermination();
    return console.output();
  }
  TempDir dir;
  int savedLane = 0;
};

TEST_F(RunEnd, AFiniteBaselineCompletes) {
  const std::string results = dir.file("results.txt");
  const std::string out = run(openTrackedFile(results.c_str(), "w"));
  EXPECT_NE(out.find(kComplete), std::string::npos) << out;
  EXPECT_EQ(out.find("BASELINE SOLUTION FAILED"), std::string::npos);
  closeAllTrackedFiles();
  EXPECT_NE(readWholeFile(results).find("FINAL BASELINE VECTORS:"), std::string::npos);
}

// One phase that is not a number, as a faulty receiver writes it, reaches the solution here
// (the loaders leave such values out): its report is one failure line.
TEST_F(RunEnd, ABaselineThatIsNotANumberIsAFailure) {
  epochAt(2, 4)->sats[1].l1Phase = NAN;
  const std::string results = dir.file("results.txt");
  const std::string out = run(openTrackedFile(results.c_str(), "w"));
  EXPECT_NE(out.find(kFailed), std::string::npos) << out;
  EXPECT_EQ(out.find(kComplete), std::string::npos) << out;
  EXPECT_EQ(out.find("Baseline x,y,z"), std::string::npos) << "no numbers\n" << out;
  EXPECT_EQ(refBaselineAvailable, 1);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(refBaseline[k], kBaseline[k]);
  closeAllTrackedFiles();
  EXPECT_EQ(readWholeFile(results), kFailed);
}

// A full disk: the results file's lost write is reported with its name, once, and the run ends
// without claiming success.
TEST_F(RunEnd, AResultsFileThatLostAWriteIsNoSuccess) {
  const std::string out = run(openTrackedFile("/dev/full", "w"));
  EXPECT_NE(out.find("CANNOT WRITE FILE /dev/full\n"), std::string::npos) << out;
  EXPECT_EQ(out.find(kComplete), std::string::npos) << out;
  EXPECT_NE(out.find("<RESULTS FILE NOT WRITTEN, press any key to exit>"), std::string::npos);
  EXPECT_EQ(resultsFile, nullptr);
  EXPECT_TRUE(resultsFileFailed());
}

}  // namespace
