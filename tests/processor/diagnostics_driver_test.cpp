/*
 * Runs diagnosticsDriver over a synthetic survey of six satellites and three epochs, and checks
 * its result code, the matrix slots stored, the files written and the console text. The fixture
 * installs the survey and a recording sink before each test, then closes files, detaches the sink
 * and restores the globals it changed. Batch tests go through batch(), which passes -1 as the
 * second argument and a mask of option bits as the first. Interactive tests pass zeros and script
 * the key presses through ConsoleCapture. Output lands in a temporary folder that is the working
 * directory during the test, so the driver's bare file names resolve there.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/file_registry.h"
#include "processor/diagnostics/diagnostics_driver.h"
#include "processor/diagnostics/diagnostics_files.h"
#include "processor/front/processing_options.h"
#include "processor/front/run_options.h"
#include "processor/geometry/sat_positions.h"
#include "tests/processor/diagnostics_recording_sink.h"
#include "tests/support/console_capture.h"
#include "tests/support/geometry_fixtures.h"
#include "tests/support/test_paths.h"

namespace {

const double kBaseline[3] = {-120.5, 310.0, 45.25};

// Counts matches that do not overlap, because the search resumes behind each match: "aa" in "aaaa"
// is found at 0 and 2, giving 2. The text searched for must not be empty, or the position would
// not advance and the loop would not end.
size_t countOf(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
  return n;
}

class DiagDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    setDiagMatrixSink(&sink);
    resetConsoleInput();
    mexFileOutput = 0;
    savedLane = laneMode;
    installSyntheticSurvey(syntheticSky(6, kBaseline, 3));
    prepareSatPositions();
    clearTropoDelays();
    // Cleared last, so that text printed during setup cannot disturb tests that compare the whole
    // output with an empty string.
    console.clear();
  }
  void TearDown() override {
    // A file left open by a failed test would otherwise shift trackedFileCount() for the tests
    // that follow in the same process.
    closeAllTrackedFiles();
    // The sink is a member of the fixture, so the global pointer to it has to go before the
    // fixture is destroyed.
    setDiagMatrixSink(nullptr);
    clearSyntheticSurvey();
    mexFileOutput = 0;
    laneMode = savedLane;
    resetConsoleInput();
  }
  // The lane is given twice, as the global laneMode and as the third argument, so that both agree
  // on entry and a test can see whether laneMode still holds it afterwards.
  int batch(uint16_t options, int lane, uint8_t galileo) {
    laneMode = lane;
    return diagnosticsDriver(options, -1, static_cast<uint16_t>(lane), galileo);
  }
  RecordingSink sink;
  TempDir dir;
  // Declared after dir because members are initialised in order and this one uses dir.path().
  // Destruction runs in reverse, so the working directory is released before the folder.
  ScopedChdir inDir{dir.path()};
  ConsoleCapture console;
  int savedLane = 0;
};

struct BatchCase {
  uint16_t options;
  int lane;
  uint8_t galileo;
  std::vector<int> slots;  // first-matrix slot of each pass, in order
  int passes;              // information structs stored
};

TEST_F(DiagDriver, BatchPassesByLaneOptionAndSystem) {
  // Passes multiply over the option bits. Lane 0 takes four systems with Galileo on and three with
  // it off, so the last row, with bits 1, 8 and 32 and Galileo off, stores 3 * 3 = 9 information
  // structs but no matrix.
  const BatchCase cases[] = {
      {2, 0, 1, {0, 7, 4, 5}, 4},        // G, E, R, P
      {2, 0, 0, {0, 4, 5}, 3},
      {2, 1, 1, {1, 9, 6}, 3},           // G, E, P
      {128, 1, 1, {22, 22, 22}, 3},
      {256, 1, 1, {22}, 1},              // G only
      {64, 2, 1, {10, 10}, 2},
      {2, 4, 1, {3, 8}, 2},
      {2, 5, 1, {2, 10}, 2},             // Galileo as lane 6
      {2 | 64, 5, 1, {2, 10, 2, 10}, 4},
      {4, 0, 1, {23}, 1},                // all systems at once
      {16, 4, 1, {30}, 1},
      {4 | 16, 5, 1, {}, 0},             // no pass in L2C
      {1 | 8 | 32, 0, 0, {}, 9},         // no matrices
  };
  for (const BatchCase& c : cases) {
    // The sink outlives the cases, so its slot list and counter would otherwise add up from one
    // case to the next.
    sink.storedSlots.clear();
    sink.infoCount = 0;
    // The result is 0 when at least one pass ran and 1 when the lane has no pass for the options,
    // as for 4 | 16 in lane 5.
    EXPECT_EQ(batch(c.options, c.lane, c.galileo), c.passes ? 0 : 1);
    SCOPED_TRACE(testing::Message() << c.options << " lane " << c.lane);
    EXPECT_EQ(sink.storedSlots, c.slots);
    EXPECT_EQ(sink.infoCount, c.passes);
    // A batch that runs Galileo as lane 6 still has to leave the caller's lane in place.
    EXPECT_EQ(laneMode, c.lane);
  }
  EXPECT_FALSE(consoleInputEnded()) << "a batch reads no key";
}

TEST_F(DiagDriver, BatchWritesOneSectionPerPassIntoTheLanesFiles) {
  mexFileOutput = 1;
  const size_t openBefore = trackedFileCount();
  ASSERT_EQ(batch(2 | 8, 0, 1), 0);
  EXPECT_EQ(trackedFileCount(), openBefore);
  // Each of the four passes of lane 0 writes its own header into the same file, and the marker
  // appears once per header.
  EXPECT_EQ(countOf(readWholeFile(dir.file("phaseDDiffL1.qz")), "% KORVATH"), 4u);
  EXPECT_EQ(countOf(readWholeFile(dir.file("rangeDDiffL1.qz")), "% KORVATH"), 4u);
  const std::string baseline = readWholeFile(dir.file("baselineL1.qz"));
  EXPECT_EQ(countOf(baseline, "% KORVATH"), 4u);
  EXPECT_EQ(countOf(baseline, "# Reference East (cm)"), 1u) << "only the GPS pass has rows";
}

// A diagnostics file that its writes do not reach (a full disk) is reported by name and the
// call reports failure; one named like an input is left out and the input keeps its bytes.
TEST_F(DiagDriver, BatchReportsFilesNotWrittenAndLeavesInputsAlone) {
  mexFileOutput = 1;
  // Opening /dev/full succeeds and the writes to it fail, so the error shows up when data is
  // written or flushed and not at the open.
  ASSERT_EQ(symlink("/dev/full", dir.file("phaseDDiffL1.qz").c_str()), 0);
  writeWholeFile(dir.file("rangeDDiffL1.qz"), "an input");
  // Opening the file for reading through the registry is what makes its name count as an input.
  // The protection must hold even though the handle is closed again before the batch starts.
  FILE* input = openTrackedFile(dir.file("rangeDDiffL1.qz").c_str(), "r");
  closeTrackedFile(input);
  EXPECT_EQ(batch(2 | 8, 0, 1), diagFilesNotWritten);
  const std::string out = console.output();
  EXPECT_EQ(countOf(out, "CANNOT WRITE FILE phaseDDiffL1.qz\n"), 1u) << out;
  EXPECT_NE(out.find("OUTPUT FILE rangeDDiffL1.qz IS THE INPUT FILE "), std::string::npos) << out;
  EXPECT_EQ(readWholeFile(dir.file("rangeDDiffL1.qz")), "an input");
  EXPECT_EQ(countOf(readWholeFile(dir.file("baselineL1.qz")), "% KORVATH"), 4u)
      << "the other files are written";
}

TEST_F(DiagDriver, BatchWithoutReferenceBaselineDoesNothing) {
  refBaselineAvailable = 0;
  // File output is switched on so that the checks below also cover files: the driver has to return
  // before it leaves one open.
  mexFileOutput = 1;
  EXPECT_EQ(batch(2, 0, 0), -3);
  EXPECT_EQ(sink.infoCount, 0);
  EXPECT_EQ(trackedFileCount(), 0u);
  EXPECT_EQ(console.output(), "");
}

TEST_F(DiagDriver, NoStationPositionEndsTheBatchWithoutAKey) {
  stationPosFromIni = 0;
  // A position can come from the ini setting or from the epoch records, so both are taken away. A
  // zero first coordinate is enough to make a record's position count as absent.
  for (EpochRec* e = epochHead1; e; e = e->next) e->stationPos[0] = 0.0;
  mexFileOutput = 1;
  EXPECT_EQ(batch(2 | 8, 0, 1), -2);
  // Options 2 | 8 in lane 0 would give eight passes, so a single message shows that the first
  // failure ends the whole batch.
  EXPECT_EQ(countOf(console.output(), "No base position"), 1u) << "no pass after the first";
  EXPECT_EQ(trackedFileCount(), 0u);
  // The next lane of the batch: the survey is gone, and it neither asks nor waits.
  console.clear();
  EXPECT_EQ(batch(2, 1, 1), -2);
  EXPECT_EQ(console.output(), "");
  EXPECT_FALSE(consoleInputEnded());
}

std::string keys(std::initializer_list<const char*> parts) {
  std::string out;
  for (const char* p : parts) out += p;
  return out;
}

TEST_F(DiagDriver, InteractiveResidualsAfterAnInvalidChoice) {
  // Keys in order: an invalid menu choice, a key for the retry prompt, choice 1, base satellite 3,
  // and a key for the exit prompt.
  console.setKeys(keys({"7\r", "x", "1\r", "3\r", "q"}));
  laneMode = 0;
  EXPECT_EQ(diagnosticsDriver(0, 0, 0, 0), 1);
  const std::string& text = console.output();
  EXPECT_NE(text.find(" ANALYSIS OPTIONS FOR MATLAB      [ L1 ONLY SELECTED ]"), std::string::npos);
  EXPECT_NE(text.find("INVALID OPTION\n\n<press any key to retry>"), std::string::npos);
  EXPECT_EQ(text.find("Enter PDOP mask"), std::string::npos);
  EXPECT_NE(text.find("Enter preferred base SV [0 = no preference, -1 = Highest]: "),
            std::string::npos);
  EXPECT_NE(text.find("<press any key to exit>"), std::string::npos);
  EXPECT_EQ(sink.info.refSV, 3);
  // Interactive runs make one pass over all systems instead of one per system, so a single slot is
  // stored.
  EXPECT_EQ(sink.storedSlots, std::vector<int>{4});  // all systems in L1: the GLONASS slots
  EXPECT_EQ(readWholeFile(dir.file("phaseDDiffL1.qz")), "") << "opened, written only with -m";
  EXPECT_EQ(trackedFileCount(), 0u);
  EXPECT_FALSE(consoleInputEnded());
}

TEST_F(DiagDriver, InteractiveChoicesAndCancels) {
  struct Case {
    std::string keys;
    int refAvailable;
    int result;
    int passes;
  };
  const std::string esc(1, char(keyEsc));
  // For choice 0 the keys answer the menu, the PDOP mask, the base satellite and the start time,
  // and one more key starts the first epoch. Cancelling before any pass returns -1, while ESC
  // after a report returns 1 but stores no information struct.
  const Case cases[] = {
      {esc, 1, -1, 0},                                  // ESC at the menu
      {"-\r0\rq", 1, 1, 1},                             // no number: residuals
      {"3\rk0\r0\r", 0, -3, 0},                         // baseline without a reference
      {"3\r0\r" + esc, 1, -1, 0},                       // ESC at the base satellite
      {"0\r0\r0\r" + esc, 1, -1, 0},                    // ESC at the start time
      {"0\r0\r0\r0\r" + esc, 1, -1, 0},                 // ESC before the first epoch
      {"0\r0\r0\r0\rk" + esc + "q", 1, 1, 0},           // one report, ESC: no finish
      {"2\r" "q", 1, 1, 1},                             // stationary range: no base satellite
  };
  for (const Case& c : cases) {
    refBaselineAvailable = c.refAvailable;
    sink.infoCount = 0;
    console.clear();
    console.setKeys(c.keys);
    resetConsoleInput();
    EXPECT_EQ(diagnosticsDriver(0, 0, 0, 0), c.result) << c.keys;
    EXPECT_EQ(sink.infoCount, c.passes) << c.keys;
    EXPECT_FALSE(consoleInputEnded()) << c.keys << " reads exactly its keys";
  }
}

TEST_F(DiagDriver, InteractiveWithoutSurveyData) {
  clearSyntheticSurvey();
  // Unlike a batch, which returns -2 silently here, the interactive call shows a message, and the
  // one key answers its wait.
  console.setKeys("q");
  EXPECT_EQ(diagnosticsDriver(0, 0, 0, 0), -2);
  EXPECT_NE(console.output().find("SURVEY DATA HAS NOT BEEN LOADED"), std::string::npos);
}

}  // namespace
