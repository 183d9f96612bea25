/*
 * Drives the processor's console front end with scripted keys and checks what it prints, returns
 * and leaves behind. ConsoleCapture supplies the input and collects the output, first for the line
 * editors alone, then for the menu that reads its choices from the same keys. Later tests enter
 * through processorMain with command-line arguments. The batch test needs survey files in the
 * current folder and looks at laneMode, a global that outlives each run.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/file_registry.h"
#include "processor/front/fatal_errors.h"
#include "processor/front/line_editor.h"
#include "processor/front/processing_options.h"
#include "processor/front/processor_main.h"
#include "tests/support/console_capture.h"
#include "tests/support/record_file_writer.h"
#include "tests/support/survey_fixtures.h"
#include "tests/support/test_paths.h"

namespace {

struct EditCase {
  const char* keys;
  bool number;
  int result;
  const char* line;  // expected when the result is 0
  const char* echo;
};

}  // namespace

TEST(LineEditors, EchoBackspaceEscAndEndOfInput) {
  // The number editor drops letters and blanks without echo and ignores returns until something
  // has been typed, but takes a minus anywhere. Text input also loses its blanks. Backspace echoes
  // "\b \b" to wipe the character and echoes nothing on an empty line. Some literals are split
  // after \x08 because the next character is a hex digit and would join the escape.
  const EditCase cases[] = {
      {"12\r", true, 0, "12", "12\n"},
      {"\r\n7\n", true, 0, "7", "7\n"},
      {"a-1.5 b\r", true, 0, "-1.5", "-1.5\n"},
      {"1-2\r", true, 0, "1-2", "1-2\n"},
      {"\x1b", true, 1, nullptr, ""},
      {"\x08\x08" "5\r", true, 0, "5", "5\n"},
      {"56\x08" "7\r", true, 0, "57", "56\b \b7\n"},
      {"my name\r", false, 0, "myname", "myname\n"},
      {"a\x01\xe0\r", false, 0, "a\x01\xe0", "a\x01\xe0\n"},
      {"ab\x08\x08\x08" "c\r", false, 0, "c", "ab\b \b\b \bc\n"},
      {"abc", false, 1, nullptr, "abc"},  // end of input reads as ESC
  };
  for (const EditCase& c : cases) {
    ConsoleCapture console(c.keys);
    char buffer[32];
    int result = c.number ? readNumber(buffer, sizeof buffer) : readText(buffer, sizeof buffer);
    EXPECT_EQ(result, c.result) << c.keys;
    // After ESC there is no line to compare, and the expected pointer is null.
    if (c.result == 0) {
      EXPECT_STREQ(buffer, c.line) << c.keys;
    }
    EXPECT_EQ(console.output(), c.echo) << c.keys;
  }
}

TEST(LineEditors, NeverWritePastTheBuffer) {
  // A size of 5 holds four characters and the terminator. So e to h are dropped, backspace removes
  // d, x takes its place, and y and z are dropped again.
  ConsoleCapture console("abcdefgh\x08xyz\r");
  char buffer[6];
  // The array is one byte longer than the size passed on, and the fill shows whether that byte was
  // touched.
  memset(buffer, '#', sizeof buffer);
  ASSERT_EQ(readText(buffer, 5), 0);
  EXPECT_STREQ(buffer, "abcx");
  EXPECT_EQ(buffer[5], '#');
}

TEST(FatalErrors, MessagesAndRelease) {
  struct Case {
    int code;
    const char* text;
  };
  // Codes without a message, such as -5, 0 and -15, are included because the files must be closed
  // for them too.
  const Case cases[] = {
      {-1, "FATAL ERROR : Insufficient RAM for memory allocation\n"},
      {-2, "FATAL ERROR : No base position (Record 11)"},
      {-3, "PREAMBLE ERROR : During survey data load\n"},
      {-4, "DATA FILENAME ERROR : Could not locate Data files\n"},
      {-5, ""},
      {-6, "FATAL ERROR : Insufficient Channels in Tessio Processor\n"},
      {-7, "ANTENNA MODEL ERROR: Cannot find antenna.ini file\n"},
      {-8, "ANTENNA MODEL ERROR: Cannot find .pct or .ngs file\n"},
      {-9, "ANTENNA MODEL ERROR: Antenna code not valid\n"},
      {-10, "FILE HEADER ERROR: incorrect J00 file header\n"},
      {-11, "NO DATA LOADED ERROR: check start/stop times\n"},
      {-12, "FILE DECODE ERROR: check J01 file\n"},
      {-13, "SIMULATION GENERATOR ERROR: could not start thread\n"},
      {-14, "SV PRN EXCEEDED ARRAY DIMENSION\n"},
      {0, ""}, {1, ""}, {3, ""}, {-15, ""},
  };
  TempDir dir;
  for (const Case& c : cases) {
    FILE* kept = nullptr;
    // The registry works with the address of kept, which is how reportFatalError can set it to
    // null without being given it. The variable must therefore outlive the tracked file.
    openTrackedFile(dir.file("results.txt").c_str(), "w", &kept);
    ASSERT_NE(kept, nullptr);
    ConsoleCapture console;
    reportFatalError(c.code);
    EXPECT_EQ(console.output(), c.text) << c.code;
    EXPECT_EQ(kept, nullptr) << "every file is closed, code " << c.code;
    EXPECT_EQ(trackedFileCount(), 0u);
  }
}

TEST(MainMenu, QuitNeedsConfirmationAndEndOfInputQuits) {
  struct Case {
    const char* keys;
    int menus;  // how often the menu was shown
  };
  // Both ESC and choice 99 lead to the question. Answering n shows the menu again, which gives two
  // menus in the second case, and an unknown choice such as hello does the same.
  const Case cases[] = {
      {"\x1by", 1},
      {"\x1bn\x1bY", 2},
      {"99\ry", 1},
      {"2\r3\r\x1by", 3},
      {"hello\r\x1by", 2},
      {"", 1},  // end of input: ESC, then the quit counts as confirmed
  };
  for (const Case& c : cases) {
    ConsoleCapture console(c.keys);
    EXPECT_EQ(runProcessor(0, 0, 1, -1, 0), 0) << c.keys;
    size_t shown = 0;
    for (size_t at = 0; (at = console.output().find(" Enter menu choice : ", at)) !=
                        std::string::npos;
         ++at) {
      // The loop then moves one character past this match, otherwise find would return it forever.
      ++shown;
    }
    EXPECT_EQ(shown, static_cast<size_t>(c.menus)) << c.keys;
    EXPECT_NE(console.output().find(" Are you sure ? [y/n] "), std::string::npos);
  }
}

TEST(MainMenu, LettersAndNumbersReachTheSameActions) {
  // L and 23 must reach one action, s and 24 the other. The expected messages are those for a
  // folder without the survey files, so the test must not run where they exist.
  ConsoleCapture letters("L\rs\r\x1by");
  runProcessor(0, 0, 1, -1, 0);
  ConsoleCapture numbers("23\r24\r\x1by");
  runProcessor(0, 0, 1, -1, 0);
  for (const char* action : {"Tessio ini file Tessio.ini or survey.dat not found",
                             "DATA FILENAME ERROR : Could not locate Data files",
                             "PROCESSING LANE TYPE FOR Vantor"}) {
    EXPECT_NE(letters.output().find(action), std::string::npos) << action;
    EXPECT_NE(numbers.output().find(action), std::string::npos) << action;
  }
}

TEST(ProcessorMain, VersionOnlyReturnsWithoutRunning) {
  ConsoleCapture console;
  std::string v = "-v";
  // The first entry stands for the program name and may be null here; options start at index 1.
  char* argv[] = {nullptr, v.data()};
  EXPECT_EQ(processorMain(2, argv), 0);
  EXPECT_NE(console.output().find("Version 4.26-beta  12/18/08"), std::string::npos);
  EXPECT_EQ(console.output().find("Enter menu choice"), std::string::npos);
}

namespace {

// A two-station survey of record files in the current folder, with the reference baseline the
// batch needs.
void writeBatchSurvey() {
  // Both stations get the same bytes, and so the same epochs and satellites. Names are relative,
  // so the caller must have changed to its own folder first.
  std::string bytes = record21(surveyEphemeris(5, 40));
  for (int k = 0; k < 3; ++k) {
    bytes += record17(surveyEpoch(100000.0 + 1000.0 * k, {surveySat(5, true), surveySat(7, true)}));
  }
  writeWholeFile("a.dat", bytes);
  writeWholeFile("b.dat", bytes);
  writeWholeFile("survey.dat", "a.dat\nb.dat\nNO_OUTPUT_FILE\n1\n2\n3\n");
}

// The strings are taken by value because argv needs writable characters that stay in place until
// processorMain returns.
int batch(std::vector<std::string> args) {
  std::vector<char*> argv{nullptr};
  for (std::string& a : args) argv.push_back(a.data());
  return processorMain(static_cast<int>(argv.size()), argv.data());
}

}  // namespace

// The batch sets the lane of each pass in the order L1, L2, L2C, wide lane, L5 and leaves the
// last one; lanes whose options are only the ionosphere bits make no pass.
TEST(Batch, LaneModeFollowsThePassesAndStays) {
  TempDir dir;
  // Declared after dir and so destroyed before it, while the folder object still exists.
  ScopedChdir in(dir.path());
  writeBatchSurvey();
  ConsoleCapture console;
  // laneMode is global, so the value found here is put back at the end for the tests that follow.
  const int saved = laneMode;
  struct Case {
    std::vector<std::string> args;
    int laneMode;
  };
  // The -f number is a sum of lane bits: 9 is 1 + 8 for L1 and L5, 17 is 1 + 16 for L1 and L2C.
  // The order of the cases matters: the last makes no pass and expects the 5 left by the one
  // before it.
  const Case cases[] = {
      {{"-o2", "-f9"}, 4},     // L1 then L5
      {{"-o2", "-f6"}, 2},     // L2 then wide lane
      {{"-o2", "-f17"}, 5},    // L1 then L2C
      {{"-o384", "-f1"}, 5},   // nothing left for L1: no pass, the lane stays
  };
  for (const Case& c : cases) {
    batch(c.args);
    EXPECT_EQ(laneMode, c.laneMode) << c.args[0] << " " << c.args[1];
  }
  laneMode = saved;
}
