/*
 * Checks how diagnostics output files are named, opened, closed and recorded. An option bit
 * selects a run of file kinds, each kind and lane gives a name, openDiagFiles opens the files bit
 * by bit into a DiagFileSet, and closeDiagFiles empties that set. Opened names are also appended
 * to the global table outputFileNames, which has a fixed number of rows. The fixture works in a
 * temporary folder, where a directory placed under a file's name forces an open to fail, and
 * scripted keys answer the retry prompt that follows.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/file_registry.h"
#include "processor/diagnostics/diagnostics_files.h"
#include "processor/front/processing_options.h"
#include "tests/support/console_capture.h"
#include "tests/support/test_paths.h"

namespace {

struct NameCase {
  int kind;
  int lane;
  const char* name;
};

// A name is the kind's text, the lane's suffix and ".qz". Lane 6 has no suffix, so kind
// diagRec17Data gives "rec17Data.qz" there, and a kind outside 0 to diagKindCount - 1 gives an
// empty name.
TEST(DiagnosticsFiles, NamesJoinKindAndLaneSuffix) {
  const NameCase cases[] = {
      {diagPhaseDDiff, 0, "phaseDDiffL1.qz"},     {diagRangeDDiff, 1, "rangeDDiffL2.qz"},
      {diagStatRange, 2, "statRangeWL.qz"},       {diagIonoDDiff, diagIonoLane, "ionoDDiff.qz"},
      {diagBaseline, 4, "baselineL5.qz"},         {diagIntegerEstimate, 5, "integerEstimateL2C.qz"},
      {diagPhaseTimeDiff, 5, "phaseTimeDiffL2C.qz"}, {diagRec17Data, 6, "rec17Data.qz"},
      {diagKindCount, 0, ""},                     {-1, 0, ""},
  };
  for (const NameCase& c : cases) {
    char buffer[diagFileNameSize];
    EXPECT_STREQ(diagFileName(buffer, sizeof buffer, c.kind, c.lane), c.name)
        << c.kind << " " << c.lane;
  }
  // Six bytes hold five characters and the terminator, so a short buffer cuts the name but still
  // ends it properly.
  char tiny[6];
  EXPECT_STREQ(diagFileName(tiny, sizeof tiny, diagPhaseDDiff, 0), "phase");
}

TEST(DiagnosticsFiles, FirstKindAndCountByOption) {
  struct Case {
    int option, first, count;
  };
  // Each row is option, first kind, number of kinds. Options 2 and 64 share kinds 0 and 1, and 128
  // and 256 share kind 9. Values that are not one single known bit, such as 0, 3 and 512, give 0
  // and 0.
  const Case cases[] = {{1, 0, 0}, {2, 0, 2},  {4, 4, 1},  {8, 6, 1},   {16, 7, 1}, {32, 8, 1},
                        {64, 0, 2}, {128, 9, 1}, {256, 9, 1}, {0, 0, 0}, {3, 0, 0}, {512, 0, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(diagFirstFileIndex(c.option), c.first) << c.option;
    EXPECT_EQ(diagFileCount(c.option), c.count) << c.option;
  }
}

std::vector<std::string> recordedNames() {
  // Copies just the rows in use, so that a comparison covers order, repeats and count at once.
  return std::vector<std::string>(outputFileNames, outputFileNames + outputFileCount);
}

class DiagFilesInFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    resetConsoleInput();
    // The name table is global and keeps growing across calls, so each test starts it from empty.
    resetOutputFileNames();
    savedLane = laneMode;
    openBefore = trackedFileCount();
  }
  void TearDown() override {
    // Runs even after a failed assertion. Handles already closed are null in the set, so closing a
    // second time does nothing.
    closeDiagFiles(files);
    laneMode = savedLane;
    resetConsoleInput();
  }
  bool exists(const char* name) const {
    struct stat st;
    // A directory made by block() has the name of a file but must not count as one, hence the test
    // for a regular file.
    return stat(dir.file(name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
  }
  // fopen for writing fails on a directory whatever the user's rights are, so this blocks the name
  // even when the tests run as root.
  void block(const char* name) const { mkdir(dir.file(name).c_str(), 0700); }

  TempDir dir;
  ScopedChdir inDir{dir.path()};
  // Starts with null handles, since TearDown closes the set even when a test opened nothing.
  DiagFileSet files{};
  int savedLane = 0;
  size_t openBefore = 0;
};

TEST_F(DiagFilesInFolder, OpensEveryBitsFilesInLaneNames) {
  laneMode = 1;
  ConsoleCapture console;
  // 0x1FF sets all nine option bits, from 1 to 256. The expected names follow the bits from low to
  // high, and bit 1 adds none.
  ASSERT_EQ(openDiagFiles(files, 0x1FF), 1);
  EXPECT_EQ(console.output(), "");
  const std::vector<std::string> expected = {
      "phaseDDiffL2.qz", "rangeDDiffL2.qz", "statRangeL2.qz",  "baselineL2.qz",
      "rec17DataL2.qz",  "integerEstimateL2.qz", "phaseDDiffL2.qz", "rangeDDiffL2.qz",
      "ionoDDiff.qz",    "ionoDDiff.qz"};
  EXPECT_EQ(recordedNames(), expected);
  // Kinds 2, 3 and 5 belong to no option bit, so their handles stay null.
  const bool open[diagKindCount] = {true, true, false, false, true, false, true, true, true, true};
  for (int k = 0; k < diagKindCount; ++k) EXPECT_EQ(files.file[k] != nullptr, open[k]) << k;
  // Shared kinds were opened twice; only the later handle is left open.
  EXPECT_EQ(trackedFileCount(), openBefore + 7);
  fputs("row\n", files.file[diagPhaseDDiff]);
  closeDiagFiles(files);
  for (FILE* f : files.file) EXPECT_EQ(f, nullptr);
  EXPECT_EQ(trackedFileCount(), openBefore);
  EXPECT_EQ(readWholeFile(dir.file("phaseDDiffL2.qz")), "row\n");
  EXPECT_TRUE(exists("ionoDDiff.qz"));
  EXPECT_FALSE(exists("phaseSDiffL2.qz"));
}

TEST_F(DiagFilesInFolder, OptionOneAndNoBitsOpenNothing) {
  // Having nothing to open counts as success.
  ASSERT_EQ(openDiagFiles(files, 1), 1);
  ASSERT_EQ(openDiagFiles(files, 0), 1);
  for (FILE* f : files.file) EXPECT_EQ(f, nullptr);
  EXPECT_EQ(outputFileCount, 0);
}

TEST_F(DiagFilesInFolder, FailedOpenCancelledLeavesNoHandleOfThatBit) {
  laneMode = 0;
  block("rangeDDiffL1.qz");
  ConsoleCapture console(std::string(1, keyEsc));
  EXPECT_EQ(openDiagFiles(files, 2 | 4), -2);
  EXPECT_EQ(console.output(),
            "CANNOT OPEN OUTPUT FILE FOR MATLAB\n\n"
            "<press any key to retry, or ESC to cancel output> >");
  // The phase file had been opened before the range file failed. Cancelling closes it again, so a
  // bit has either all its files or none.
  EXPECT_EQ(files.file[diagPhaseDDiff], nullptr);
  EXPECT_EQ(files.file[diagRangeDDiff], nullptr);
  EXPECT_EQ(files.file[diagStatRange], nullptr);  // later bits are not tried
  EXPECT_EQ(trackedFileCount(), openBefore);
  // A name is recorded once its open has succeeded and stays recorded after the cancel closes the
  // file. The blocked name was not opened and is missing.
  EXPECT_EQ(recordedNames(), std::vector<std::string>{"phaseDDiffL1.qz"});
}

TEST_F(DiagFilesInFolder, CancelKeepsEarlierBitsOpen) {
  laneMode = 0;
  block("rec17DataL1.qz");
  ConsoleCapture console(std::string(1, keyEsc));
  EXPECT_EQ(openDiagFiles(files, 4 | 16), -2);
  // A result of -2 does not mean an empty set: files of lower bits remain open, and the caller
  // still has to close them.
  EXPECT_NE(files.file[diagStatRange], nullptr);
  EXPECT_EQ(files.file[diagRec17Data], nullptr);
  EXPECT_EQ(trackedFileCount(), openBefore + 1);
}

struct RetryKeys {
  std::string blocker;
  int calls = 0;
};

// Clears the way before answering "retry".
int unblockThenRetry(void* context) {
  auto* keys = static_cast<RetryKeys*>(context);
  ++keys->calls;
  // rmdir works because block() made an empty directory; the next attempt can then create the
  // file.
  rmdir(keys->blocker.c_str());
  return 'r';
}

TEST_F(DiagFilesInFolder, RetryReopensTheBitFromItsFirstFile) {
  laneMode = 2;
  block("rangeDDiffWL.qz");
  ConsoleCapture console;
  // The key source receives this object's address, so it must live until openDiagFiles has
  // returned.
  RetryKeys keys{dir.file("rangeDDiffWL.qz")};
  setKeySource(unblockThenRetry, &keys);
  ASSERT_EQ(openDiagFiles(files, 2), 1);
  EXPECT_EQ(keys.calls, 1);
  // The first attempt opens the phase file and fails on the range file. The retry begins again at
  // the phase file, which is why its name is recorded twice.
  EXPECT_EQ(recordedNames(),
            (std::vector<std::string>{"phaseDDiffWL.qz", "phaseDDiffWL.qz", "rangeDDiffWL.qz"}));
  EXPECT_NE(files.file[diagPhaseDDiff], nullptr);
  EXPECT_NE(files.file[diagRangeDDiff], nullptr);
  // Two handles from three successful opens: the phase handle of the first attempt was closed
  // before the retry.
  EXPECT_EQ(trackedFileCount(), openBefore + 2);
}

TEST_F(DiagFilesInFolder, ClosingAllFilesNullsTheSet) {
  ASSERT_EQ(openDiagFiles(files, 2 | 8), 1);
  closeAllTrackedFiles();
  // The registry knows where each handle is stored and nulls it there, so the set keeps no
  // dangling pointers.
  for (FILE* f : files.file) EXPECT_EQ(f, nullptr);
  closeDiagFiles(files);  // nothing left to close twice
  EXPECT_EQ(trackedFileCount(), 0u);
}

TEST_F(DiagFilesInFolder, NameTableKeepsTheFirst21OfABatch) {
  // Three lanes of every bit: 30 opens in one call.
  for (int lane : {0, 1, 2}) {
    laneMode = lane;
    ASSERT_EQ(openDiagFiles(files, 0x1FF), 1);
    closeDiagFiles(files);
  }
  EXPECT_EQ(outputFileCount, maxOutputFiles);
  EXPECT_STREQ(outputFileNames[0], "phaseDDiffL1.qz");
  // Ten names per lane fill rows 0 to 9 and 10 to 19, so the first name of the third lane takes
  // row 20, the last one. The nine names after it are dropped without making the open fail.
  EXPECT_STREQ(outputFileNames[20], "phaseDDiffWL.qz");
  EXPECT_FALSE(appendOutputFileName("more.qz"));
  resetOutputFileNames();
  EXPECT_EQ(outputFileCount, 0);
  EXPECT_STREQ(outputFileNames[0], "");
}

TEST(DiagnosticsFiles, LongNamesAreCutToTheRow) {
  resetOutputFileNames();
  const std::string longName(400, 'x');
  ASSERT_TRUE(appendOutputFileName(longName.c_str()));
  EXPECT_EQ(strlen(outputFileNames[0]), static_cast<size_t>(outputFileNameSize - 1));
  // An empty second row shows that the long name did not run over the end of its own row.
  EXPECT_STREQ(outputFileNames[1], "");
  resetOutputFileNames();
}

}  // namespace
