/*
 * Checks the text block that writeDiagHeader puts at the top of each diagnostics file. The
 * function takes an array of handles, a lane, an option and a base satellite, and also reads
 * global state: the two station file names, the table dataTypes and ambMethod. The fixture sets
 * those globals and restores or clears them afterwards. Output is caught in MemoryFile objects,
 * whose text can be read once the header is written, and compared either whole or line by line.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "processor/diagnostics/diagnostics_files.h"
#include "processor/diagnostics/diagnostics_header.h"
#include "processor/front/processing_options.h"
#include "processor/survey/station_records.h"
#include "tests/processor/diagnostics_memory_file.h"

namespace {

// Builds the long runs of equal entries in the satellite lines, so that the expected text shows
// their number.
std::string repeat(const std::string& text, int times) {
  std::string out;
  for (int k = 0; k < times; ++k) out += text;
  return out;
}

class DiagHeader : public ::testing::Test {
 protected:
  void SetUp() override {
    // The table is indexed by station, satellite and data type. Clearing it makes every satellite
    // read 'NA' unless a test sets an entry.
    memset(dataTypes, 0, sizeof dataTypes);
    strcpy(station1FileName, "base.dat");
    strcpy(station2FileName, "rover.dat");
    savedAmb = ambMethod;
  }
  void TearDown() override {
    memset(dataTypes, 0, sizeof dataTypes);
    station1FileName[0] = station2FileName[0] = '\0';
    ambMethod = savedAmb;
  }
  // The header of one file of an option, split into its lines.
  std::vector<std::string> headerLines(int lane, int option, int refSV, int k) {
    // Two files cover each option, since none writes more than two. Options with a single file
    // leave the second one empty.
    MemoryFile files[2];
    FILE* handles[2] = {files[0].file(), files[1].file()};
    writeDiagHeader(handles, lane, option, refSV);
    std::string text = files[k].text();
    std::vector<std::string> lines;
    size_t start = 0;
    // Each step takes the text up to the next line end. Text after the last line end would leave
    // start short of the size, which the check below the loop catches.
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
      lines.push_back(text.substr(start, nl - start));
    }
    EXPECT_EQ(start, text.size()) << "ends with a line end";
    return lines;
  }
  int savedAmb = 0;
};

TEST_F(DiagHeader, FullHeaderOfTheRangeFile) {
  // Entries are joined over both stations: satellite 1 has C/A at one and P at the other and is
  // shown as 'C/A & P'.
  dataTypes[0][1][dataL1Ca] = 1;
  dataTypes[1][1][dataL1P] = 1;     // C/A at one station, P at the other
  dataTypes[1][2][dataL1P] = 1;
  dataTypes[0][56][dataL1Ca] = 1;
  dataTypes[1][63][dataL1Ca] = 1;   // beyond index 56: not shown
  dataTypes[0][1][dataL2Ca] = 1;
  dataTypes[0][1][dataL2P] = 1;
  dataTypes[1][1][dataL2CrossCorrelation] = 1;
  dataTypes[0][3][dataL2CrossCorrelation] = 1;
  dataTypes[1][4][dataL2P] = 1;
  dataTypes[1][4][dataL2CrossCorrelation] = 1;
  MemoryFile phase, range;
  FILE* handles[2] = {phase.file(), range.file()};
  writeDiagHeader(handles, 0, 2, 17);
  // Both satellite lines list 56 entries. For L1 these are satellites 1 and 2, 53 times 'NA' for 3
  // to 55, and satellite 56. For L2 they are satellites 1 to 4 and 52 times 'NA' for 5 to 56.
  const std::string expected =
      "% KORVATH: Tessio DIAGNOSTICS  (c) KORVATH\n"
      "%\n"
      "%'L1 only'     'Frequency or lane type'\n"
      "%'range dd resid'     'Diagnostic description'\n"
      "%17     'Base SV (NaN = not available)'\n"
      "% 'base.dat'     'Station 1 file name'\n"
      "% 'rover.dat'     'Station 2 file name'\n"
      "%\n"
      "%'C/A & P' 'P' " + repeat("'NA' ", 53) + "'C/A' \n"
      "%\n"
      "%'C/A & P & X' 'NA' 'X' 'P & X' " + repeat("'NA' ", 52) + "\n"
      "%\n";
  EXPECT_EQ(range.text(), expected);
  std::string phaseText = phase.text();
  EXPECT_NE(phaseText.find("%'phase dd resid'     'Diagnostic description'\n"),
            std::string::npos);
  // The headers of the two files differ in one word, and "phase" and "range" are equally long, so
  // equal sizes show that the rest has the same length.
  EXPECT_EQ(phaseText.size(), expected.size());
}

struct LabelCase {
  int option;
  int lane;
  int k;  // file of the option
  int ambMethod;
  int refSV;
  const char* laneLine;
  const char* description;
  const char* baseSv;
};

TEST_F(DiagHeader, LabelsByOptionLaneAndFile) {
  // In lane 2 the phase and baseline files say wide-lane, while the two range descriptions say
  // narrow-lane. For option 32 the label follows ambMethod instead, and the value 3 leaves it
  // blank, as lanes 4 and 5 do for other options. The base satellite becomes NaN when it is 0 and
  // for options 4, 16, 128 and 256 whatever number is passed.
  const LabelCase cases[] = {
      {2, 1, 0, 0, 5, "%'L2 only'", "%'phase dd resid'", "%5"},
      {2, 2, 0, 0, 5, "%'wide-lane'", "%'phase dd resid'", "%5"},
      {2, 2, 1, 0, 0, "%'narrow-lane'  ", "%'range dd resid'", "%NaN"},
      {64, 2, 1, 0, 9, "%'narrow-lane'  ", "%'range dd resid'", "%9"},
      {4, 2, 0, 0, 9, "%'narrow-lane'  ", "%'stat range'", "%NaN"},
      {8, 2, 0, 0, 9, "%'wide-lane'", "%'baseline'", "%9"},
      {16, 0, 0, 0, 9, "%'L1 only'", "%'record 17 data'", "%NaN"},
      {16, 4, 0, 0, 9, "%", "%'record 17 data'", "%NaN"},
      {2, 5, 0, 0, 3, "%", "%'phase dd resid'", "%3"},
      {32, 0, 0, 0, 3, "%'3-observable L1'", "%'integer estimate'", "%3"},
      {32, 0, 0, 1, 3, "%'3-observable L2'", "%'integer estimate'", "%3"},
      {32, 0, 0, 2, 3, "%'4-observable'", "%'integer estimate'", "%3"},
      {32, 0, 0, 3, 3, "%", "%'integer estimate'", "%3"},
      {128, 1, 0, 0, 3, "%'L1 & L2'", "%'phase iono resid'", "%NaN"},
      {256, 0, 0, 0, 3, "%'L1 & L2'", "%'phase iono resid'", "%NaN"},
  };
  for (const LabelCase& c : cases) {
    ambMethod = c.ambMethod;
    std::vector<std::string> lines = headerLines(c.lane, c.option, c.refSV, c.k);
    // The number of lines does not depend on the option or lane. The pass tests rely on this when
    // they skip 12 lines to reach the data rows.
    ASSERT_EQ(lines.size(), 12u) << c.option << " lane " << c.lane;
    EXPECT_EQ(lines[2], std::string(c.laneLine) + "     'Frequency or lane type'") << c.option;
    EXPECT_EQ(lines[3], std::string(c.description) + "     'Diagnostic description'");
    EXPECT_EQ(lines[4], std::string(c.baseSv) + "     'Base SV (NaN = not available)'");
  }
}

TEST_F(DiagHeader, StationTwoNameIsNaForStationaryRangeAndEqualNames) {
  EXPECT_EQ(headerLines(0, 4, 0, 0)[6], "% 'NA'     'Station 2 file name'");
  EXPECT_EQ(headerLines(0, 8, 0, 0)[6], "% 'rover.dat'     'Station 2 file name'");
  // Equal names mean there is no separate second station to show, so the second name turns to 'NA'
  // for an option that otherwise prints it.
  strcpy(station2FileName, "base.dat");
  EXPECT_EQ(headerLines(0, 8, 0, 0)[6], "% 'NA'     'Station 2 file name'");
}

TEST_F(DiagHeader, StopsAtTheFirstNullHandleAndSkipsOptionOne) {
  MemoryFile phase;
  // Option 64 has two files. The null in second place ends the loop after the first file has its
  // header.
  FILE* handles[2] = {phase.file(), nullptr};
  writeDiagHeader(handles, 0, 64, 0);
  EXPECT_EQ(phase.text().substr(0, 3), "% K");
  MemoryFile console;
  FILE* one[1] = {console.file()};
  // Option 1 has no file of its own, so even a valid handle receives nothing.
  writeDiagHeader(one, 0, 1, 0);
  EXPECT_EQ(console.text(), "");
}

}  // namespace
