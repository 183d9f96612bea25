/*
 * Compares the text of the processor's reports, character by character in most tests, on the
 * console and in the results file. A common fixture resets the global settings, captures the
 * console and supplies a temporary results file; derived fixtures add the data of one report. A
 * test opens the file, calls a print function and reads the file back after closing it. Many print
 * functions take a first argument of 1 for manual and 0 for automatic processing, which changes
 * what reaches the console.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "h/sat_index.h"
#include "platform/console.h"
#include "platform/file_registry.h"
#include "processor/front/processing_options.h"
#include "processor/front/result_reports.h"
#include "processor/processing/data_segments.h"
#include "processor/survey/station_records.h"
#include "tests/support/console_capture.h"
#include "tests/support/test_paths.h"

namespace {

// Turns a GPS satellite number into the index used by the per-satellite arrays.
int gps(int prn) { return satIndexOf(satSystemGps, static_cast<unsigned>(prn)); }

// The console shows the degree sign in UTF-8; files keep the byte.
const char* const kLatLonConsole = "N 45\xC2\xB0 07' 24.442\"  E 10\xC2\xB0 59' 15.554\"";
// The blank after \xF8 also ends the hex escape; a digit directly behind it would be read as part
// of the byte's value.
const char* const kLatLonFile = "N 45\xF8 07' 24.442\"  E 10\xF8 59' 15.554\"";

// Shared base of the report tests. Members are built in declaration order, and path_ is made from
// dir_, so dir_ has to stay in front of it.
class Reports : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without a results file the print functions write to the console alone; tests that check the
    // file call openResults first.
    resultsFile = nullptr;
    refBaselineAvailable = 0;
    stationPosFromIni = 0;
    ambMethod = 1;
  }
  void TearDown() override {
    closeTrackedFile(resultsFile);
    refBaselineAvailable = 0;
    stationPosFromIni = 0;
    // The global segments point to epochs owned by this fixture, so they are cleared before those
    // epochs are destroyed.
    for (DataSegment& s : dataSegments) s = DataSegment{};
  }
  // The mode matters: "w" empties the file on opening, while "r+" keeps the old contents for the
  // header test. ASSERT_NE needs a function that returns void.
  void openResults(const char* mode = "w") {
    ASSERT_NE(openTrackedFile(path_.c_str(), mode, &resultsFile), nullptr);
  }
  // Closing comes first because buffered output may not be in the file until then.
  std::string closeResults() {
    closeTrackedFile(resultsFile);
    return readWholeFile(path_);
  }
  // Epochs are owned through unique_ptr, so when the vector grows only the pointers move and the
  // addresses already handed out stay valid.
  EpochRec* epochAt(double seconds) {
    epochs_.push_back(std::make_unique<EpochRec>());
    epochs_.back()->time = seconds * 1000.0;
    return epochs_.back().get();
  }
  // Both stations share the same two epochs, and the extended span begins equal to the contiguous
  // one. The duration is stored as given, not worked out from the times.
  void setSlot(int k, double start, double end, int32_t duration) {
    DataSegment& s = dataSegments[k];
    s.start1 = s.start2 = s.extendedStart1 = epochAt(start);
    s.end1 = s.end2 = s.extendedEnd1 = epochAt(end);
    s.duration = duration;
  }
  // Three stored segments, the third the optimum: six chain satellites and a GLONASS one.
  DataSegment* threeSegments() {
    setSlot(0, 345600, 345607, 7);
    setSlot(1, 345612, 345619, 7);
    setSlot(2, 345700, 345999, 299);
    DataSegment& s = dataSegments[2];
    // Widens the third segment beyond its contiguous span of 345700 to 345999, so the summary has
    // to print two different pairs of times.
    s.extendedStart1 = epochAt(345650);
    s.extendedEnd1 = epochAt(346020);
    for (int prn : {2, 5, 9, 12, 17, 31}) s.present[gps(prn)] = 1;
    // The GLONASS satellite is present but not counted in satCount, and the summary must list the
    // six GPS satellites only.
    s.present[satIndexOf(satSystemGlonass, 3)] = 1;
    s.satCount = 6;
    s.minCommonEpochs = 61;
    s.avgCommonEpochs = 75;
    return &s;
  }

  TempDir dir_;
  std::string path_ = dir_.file("results.txt");
  std::vector<std::unique_ptr<EpochRec>> epochs_;
  ConsoleCapture console_;
};

// The first argument chooses the letters: 0 gives N or S, 1 gives E or W. The sign goes into the
// letter, so -0.5 is still marked W although its degrees are 0.
TEST_F(Reports, LatitudeAndLongitudeText) {
  struct Case {
    int longitude;
    double degrees;
    const char* text;
  };
  // For 45.5125 the fraction 0.5125 is 30.75 minutes, and 0.75 minutes are 45 seconds. In the last
  // two rows 59.9996 seconds round to 60.000 and carry to 31 minutes, while 59.9994 stay at
  // 59.999.
  const Case cases[] = {
      {0, -33.5, "S 33\xF8 30'  0.000\""},  {1, -33.5, "W 33\xF8 30'  0.000\""},
      {1, 10.25, "E 10\xF8 15'  0.000\""},  {0, 45.5125, "N 45\xF8 30' 45.000\""},
      {0, 0.0, "N 0\xF8 00'  0.000\""},     {1, -0.5, "W 0\xF8 30'  0.000\""},
      {0, 45.123456, "N 45\xF8 07' 24.442\""},
      // Seconds that round to 60.000 carry into the minutes, and 60 minutes into the degrees.
      {0, 39.99999999, "N 40\xF8 00'  0.000\""}, {1, -10.9999999, "W 11\xF8 00'  0.000\""},
      {0, 12.0 + 30.0 / 60.0 + 59.9996 / 3600.0, "N 12\xF8 31'  0.000\""},
      {0, 12.0 + 30.0 / 60.0 + 59.9994 / 3600.0, "N 12\xF8 30' 59.999\""},
  };
  for (const Case& c : cases) {
    char text[40];
    EXPECT_STREQ(formatLatLon(c.longitude, c.degrees, text, sizeof text), c.text) << c.degrees;
  }
}

// A rewritten header leaves nothing of a longer report that was there before.
TEST_F(Reports, ResultsHeaderRewritesTheFileFromItsStart) {
  // The old text is far longer than the header, so a missing truncation would leave some of it at
  // the end.
  writeWholeFile(path_, std::string(2000, 'x') + "\nOLD REPORT\n");
  snprintf(station1FileName, sizeof station1FileName, "%s", "base.dat");
  snprintf(station2FileName, sizeof station2FileName, "%s", "rover.dat");
  snprintf(resultsFileName, sizeof resultsFileName, "%s", "results.txt");
  const std::string tail =
      "\n\n\nStation 1 file name: base.dat\n"
      "Station 2 file name: rover.dat\n"
      "Results   file name: results.txt\n\n";
  // "r+" does not empty the file on opening, so the header writer has to do it.
  openResults("r+");
  writeResultsHeader(1);
  EXPECT_EQ(closeResults(),
            "TESSIO Version 4.26  12/18/ 8  (c) KORVATH\n\n"
            "FAST STATIC BASELINE RESULTS:  MANUAL PROCESSING" + tail);
  openResults("r+");
  // Moves the write position to the end and adds text, as a finished report would leave it. The
  // header must return to the start and also drop what was already written through this same
  // stream.
  fseek(resultsFile, 0, SEEK_END);
  fputs("A REPORT OF THE FIRST RUN\n", resultsFile);
  writeResultsHeader(0);
  EXPECT_EQ(closeResults(),
            "TESSIO Version 4.26  12/18/ 8  (c) KORVATH\n\n"
            "FAST STATIC BASELINE RESULTS:  AUTOMATIC PROCESSING" + tail);
  // The file names are globals, so they are emptied again for other tests.
  station1FileName[0] = station2FileName[0] = resultsFileName[0] = '\0';
}

TEST_F(Reports, DataSegmentTableSummaryAndFile) {
  DataSegment* optimum = threeSegments();
  openResults();
  // The star goes to the row whose segment is passed as the optimum, here the third. The 6 appears
  // in the headings as the number of satellites.
  printDataSegments(1, 6, optimum);
  EXPECT_EQ(console_.output(),
            "AVAILABLE DATA SEGMENTS WITH >= 6 CONTIGUOUS SVS\n"
            "\n"
            "Segment #     Start time     Stop time     Duration (secs)\n"
            "\n"
            "    1             345600        345607            7\n"
            "    2             345612        345619            7\n"
            "*   3             345700        345999          299\n"
            "\n"
            "\n"
            "\n"
            "* OPTIMUM DATA SEGMENT FOR INTEGER AMBIGUITY RESOLUTION\n"
            "\n"
            "Contiguous segment duration [6 SVs]:      299   secs\n"
            "Minimum integer ambiguity averaging time:  61 epochs\n"
            "Average integer ambiguity averaging time:  75 epochs");
  // The duration of 299 s is split into 4 minutes (240 s) and 59 seconds.
  const std::string summary =
      "OPTIMUM DATA SEGMENT SUMMARY:\n"
      "\n"
      "6 contiguous SVs:  2   5   9  12  17  31  \n"
      "\n"
      "Contiguous segment duration:          4 mins     59 secs\n"
      "Contiguous segment start/stop times: 345700  345999 secs\n"
      "Extended   segment start/stop times: 345650  346020 secs\n"
      "Min/average integer averaging time:      61      75 epochs\n"
      "\n";
  console_.clear();
  // Automatic mode replaces the table with a short form on the console.
  printDataSegments(0, 6, optimum);
  EXPECT_EQ(console_.output(),
            "TESSIO AUTOMATIC FAST STATIC BASELINE PROCESSOR\n"
            "\n"
            "Optimum contiguous segment duration [6 SVs]:      299       secs\n"
            "Minimum/average integer ambiguity averaging time:  61 /  75 epochs");
  // Both modes write the same summary to the file, hence two copies.
  EXPECT_EQ(closeResults(), summary + summary);
}

// Three satellites with 5 as the reference. Its integer, error and epoch count are left at zero,
// since differences are formed against it.
class WideLaneReport : public Reports {
 protected:
  void SetUp() override {
    // The override replaces the base version, so the base must be called for the shared globals to
    // be reset.
    Reports::SetUp();
    for (int prn : {2, 5, 17}) segment_.present[gps(prn)] = 1;
    segment_.refIndex = gps(5);
    integers_[gps(2)] = -14;
    integers_[gps(17)] = 123;
    epochCounts_[gps(2)] = 30;
    epochCounts_[gps(17)] = 29;
    errors_[gps(2)] = 0.04;
    errors_[gps(17)] = -1.256;
    trueErrors_[gps(17)] = -1;
  }
  void print(int interactive) {
    printWideLaneIntegers(interactive, &segment_, integers_, errors_, trueErrors_, epochCounts_, 0.1234);
  }
  DataSegment segment_{};
  double integers_[satIndexCount] = {};
  double errors_[satIndexCount] = {};
  int32_t trueErrors_[satIndexCount] = {};
  int32_t epochCounts_[satIndexCount] = {};
};

// The star marks the reference satellite. Errors print with two decimals, so -1.256 shows as
// -1.26.
const char* const kWideLaneRowsWithErrors =
    "  2              -14               30           0.04         0\n"
    "  5*               0                0           0.00         0\n"
    " 17              123               29          -1.26        -1\n";

TEST_F(WideLaneReport, WithReferenceBaselineOnConsoleAndInFile) {
  refBaselineAvailable = 1;
  openResults();
  print(1);
  EXPECT_EQ(console_.output(),
            std::string("FAST WIDE-LANE INTEGER AMBIGUITY ESTIMATION [3-Observables L2-only]\n\n\n"
                        "SV #     Estimated integer     # of epochs     Error     True error [ lanes ]\n\n") +
                kWideLaneRowsWithErrors +
                "\n\n* Base SV for all double-differences"
                "\n\n\nResidual rms (reference integer resolution): 0.123 cycles");
  console_.clear();
  // Automatic mode prints nothing on the console but writes the same block to the file, which
  // therefore holds it twice.
  print(0);
  EXPECT_EQ(console_.output(), "");
  const std::string file =
      std::string("WIDE-LANE INTEGER AMBIGUITY ESTIMATION [3-Observables L2-only]:\n\n"
                  "SV #     Estimated integer     # of epochs     Error     True error [ lanes ]\n\n") +
      kWideLaneRowsWithErrors +
      "\n* Base SV for all double-differences\n"
      "Residual rms (reference integer resolution): 0.123 cycles\n\n";
  EXPECT_EQ(closeResults(), file + file);
}

TEST_F(WideLaneReport, WithoutReferenceBaselineShowsQuestionMarksAndWritesNothing) {
  // Method 2 changes the heading to four observables; the fixture's method 1 gives the L2-only
  // heading.
  ambMethod = 2;
  openResults();
  print(1);
  EXPECT_EQ(console_.output(),
            "FAST WIDE-LANE INTEGER AMBIGUITY ESTIMATION [4-Observables]\n\n\n"
            "SV #     Estimated integer     # of epochs     Error     True error [ lanes ]\n\n"
            "  2              -14               30            ?           ?\n"
            "  5*               0                0            ?           ?\n"
            " 17              123               29            ?           ?\n"
            "\n\n* Base SV for all double-differences"
            "\n\n? Reference baseline required for error calculations");
  // Without a reference baseline there are no errors to record, so the opened file stays empty.
  EXPECT_EQ(closeResults(), "");
}

class BaselineReportTest : public Reports {
 protected:
  void SetUp() override {
    Reports::SetUp();
    // The report holds angles in radians but prints degrees. The latitude 45.123456 has 7.40736
    // minutes, and 0.40736 minutes give the 24.442 seconds expected in the text.
    const double toRadians = 3.14159265358979 / 180.0;
    report_.latitude = 45.123456 * toRadians;
    report_.longitude = 10.987654 * toRadians;
    report_.height = 123.4567;
    report_.rdop = 1.24;
    // The values are positional: epoch count, x,y,z baseline in metres, its sigmas in millimetres,
    // the east, north, up sigmas, rms in lanes, length, and the east, north, up baseline. Swapping
    // two groups of three would still compile.
    report_.lanes[0] = {120, {1432.25012, -611.50034, 870.74991}, {1.234, 2.346, 3.456},
                        {0.987, 1.111, 2.222}, 0.01234, 1784.56789, {-100.5, 1200.25, 50.125}};
    report_.lanes[1] = {118, {1432.2488, -611.4999, 870.7511}, {2.5, 3.5, 4.5}, {1.5, 1.6, 1.7},
                        0.02347, 1784.56111, {-100.4, 1200.2, 50.1}};
    report_.lanes[2] = {121, {1432.3, -611.6, 870.8}, {10.25, 20.5, 30.75}, {5.5, 6.5, 7.5},
                        0.0456, 1784.6, {-100.0, 1200.0, 50.0}};
  }
  BaselineReport report_{};
};

// With three lanes the console gives east, north, up for L1 only, while the file gives them and
// their sigmas for every lane. RDOP appears once, in the L1 block. The file has five decimals for
// baseline components where the console has four.
TEST_F(BaselineReportTest, ManualReportOfThreeLanes) {
  // Selects the heading for a user specified position; the value 0 set by the base fixture gives
  // the average position heading.
  stationPosFromIni = 1;
  openResults();
  printBaselineReport(1, report_, 0, 0);
  // The horizontal distance is calculated from the east and north parts: for L1, the root of 100.5
  // squared plus 1200.25 squared is 1204.4502.
  EXPECT_EQ(console_.output(),
            std::string("TESSIO MANUAL FAST STATIC BASELINE PROCESSOR\n\n\n"
                        "Station 1 lat,long,height: ") + kLatLonConsole + "  123.457 [m]\n"
            "\n"
            "L1-ONLY   Baseline x,y,z [ 120 epochs]:  1432.2501   -611.5003    870.7499  [m]\n"
            "          Baseline x,y,z sigmas       :       1.23        2.35        3.46 [mm]\n"
            "          Baseline East, North, Up    :  -100.5000   1200.2500     50.1250  [m]\n"
            "          Baseline true/horiz distance:  1784.5679               1204.4502  [m]\n"
            "          Residual rms   [milli-lanes]:       12.3       RDOP:        1.24\n"
            "\n"
            "L2-ONLY   Baseline x,y,z [ 118 epochs]:  1432.2488   -611.4999    870.7511  [m]\n"
            "          Baseline x,y,z sigmas       :       2.50        3.50        4.50 [mm]\n"
            "          Baseline true/horiz distance:  1784.5611               1204.3920  [m]\n"
            "          Residual rms   [milli-lanes]:       23.5\n"
            "\n"
            "WIDE-LANE Baseline x,y,z [ 121 epochs]:  1432.3000   -611.6000    870.8000  [m]\n"
            "          Baseline x,y,z sigmas       :      10.25       20.50       30.75 [mm]\n"
            "          Baseline true/horiz distance:  1784.6000               1204.1595  [m]\n"
            "          Residual rms   [milli-lanes]:       45.6\n"
            "\n");
  EXPECT_EQ(closeResults(),
            std::string("USER SPECIFIED STATION 1 POSITION:\n"
                        "\n"
                        "Latitude,longitude,height: ") + kLatLonFile + "  123.457 [m]\n"
            "\n"
            "FINAL BASELINE VECTORS:\n"
            "\n"
            "L1-ONLY   Baseline x,y,z [ 120 epochs]: 1432.25012  -611.50034   870.74991  [m]\n"
            "          Baseline x,y,z sigmas       :       1.23        2.35        3.46 [mm]\n"
            "\n"
            "          Baseline East, North, Up    : -100.50000  1200.25000    50.12500  [m]\n"
            "          Baseline Est,Nrth,Up sigmas :       0.99        1.11        2.22 [mm]\n"
            "          Baseline true/horiz distance:  1784.5679               1204.4502  [m]\n"
            "          Residual rms   [milli-lanes]:       12.3       RDOP:        1.24\n"
            "\n"
            "L2-ONLY   Baseline x,y,z [ 118 epochs]: 1432.24880  -611.49990   870.75110  [m]\n"
            "          Baseline x,y,z sigmas       :       2.50        3.50        4.50 [mm]\n"
            "\n"
            "          Baseline East, North, Up    : -100.40000  1200.20000    50.10000  [m]\n"
            "          Baseline Est,Nrth,Up sigmas :       1.50        1.60        1.70 [mm]\n"
            "          Baseline true/horiz distance:  1784.5611               1204.3920  [m]\n"
            "          Residual rms   [milli-lanes]:       23.5\n"
            "\n"
            "WIDE-LANE Baseline x,y,z [ 121 epochs]: 1432.30000  -611.60000   870.80000  [m]\n"
            "          Baseline x,y,z sigmas       :      10.25       20.50       30.75 [mm]\n"
            "\n"
            "          Baseline East, North, Up    : -100.00000  1200.00000    50.00000  [m]\n"
            "          Baseline Est,Nrth,Up sigmas :       5.50        6.50        7.50 [mm]\n"
            "          Baseline true/horiz distance:  1784.6000               1204.1595  [m]\n"
            "          Residual rms   [milli-lanes]:       45.6\n");
}

// One lane: its own east, north, up and their sigmas; the file names the average position.
TEST_F(BaselineReportTest, AutomaticReportOfOneLane) {
  openResults();
  // The 1 asks for a single lane and the 2 is its index in lanes, the wide lane. Its block then
  // carries the RDOP.
  printBaselineReport(0, report_, 1, 2);
  EXPECT_EQ(console_.output(),
            "WIDE-LANE Baseline x,y,z [ 121 epochs]:  1432.3000   -611.6000    870.8000  [m]\n"
            "          Baseline x,y,z sigmas       :      10.25       20.50       30.75 [mm]\n"
            "\n"
            "          Baseline East, North, Up    :  -100.0000   1200.0000     50.0000  [m]\n"
            "          Baseline Est,Nrth,Up sigmas :       5.50        6.50        7.50 [mm]\n"
            "          Baseline true/horiz distance:  1784.6000               1204.1595  [m]\n"
            "          Residual rms   [milli-lanes]:       45.6       RDOP:        1.24\n");
  const std::string file = closeResults();
  // The heading has 27 characters and two line ends, 29 in all.
  EXPECT_EQ(file.substr(0, 29), "AVERAGE STATION 1 POSITION:\n\n");
  EXPECT_NE(file.find("\nWIDE-LANE Baseline x,y,z [ 121 epochs]: 1432.30000  -611.60000   870.80000"),
            std::string::npos);
  EXPECT_EQ(file.find("L1-ONLY"), std::string::npos);
}

// Baselines of 10 km and more fill their fields: a blank goes before each such number, in the
// file and on the console, and nothing else of the lines moves.
TEST_F(BaselineReportTest, NumbersThatFillTheirFieldsDoNotRunTogether) {
  // The lengths are not meant to agree with each other: the true distance is printed as stored,
  // while the horizontal one comes from east and north, so 20641.4 beside 26710.3 is expected
  // here.
  report_.lanes[2] = {1801, {-11917.33671, 13878.54532, 9561.92681}, {10.25, 20.5, 30.75},
                      {5.5, 6.5, 7.5}, 0.0456, 20641.41234, {20148.06804, -17535.47708, -33.1}};
  // A negative height with four digits before the point fills its field too, and the blank after
  // the longitude must remain.
  report_.height = -1234.5678;
  openResults();
  printBaselineReport(0, report_, 1, 2);
  EXPECT_EQ(console_.output(),
            "WIDE-LANE Baseline x,y,z [1801 epochs]: -11917.3367  13878.5453   9561.9268  [m]\n"
            "          Baseline x,y,z sigmas       :      10.25       20.50       30.75 [mm]\n"
            "\n"
            "          Baseline East, North, Up    : 20148.0680 -17535.4771    -33.1000  [m]\n"
            "          Baseline Est,Nrth,Up sigmas :       5.50        6.50        7.50 [mm]\n"
            "          Baseline true/horiz distance: 20641.4123              26710.2528  [m]\n"
            "          Residual rms   [milli-lanes]:       45.6       RDOP:        1.24\n");
  const std::string file = closeResults();
  // Each piece starts at a line start or at the longitude's closing quote, so a lost or extra
  // blank before the first number makes the search fail.
  for (const char* line :
       {"\nWIDE-LANE Baseline x,y,z [1801 epochs]: -11917.33671 13878.54532  9561.92681  [m]\n",
        "\n          Baseline East, North, Up    : 20148.06804 -17535.47708   -33.10000  [m]\n",
        "\n          Baseline true/horiz distance: 20641.4123              26710.2528  [m]\n",
        "\" -1234.568 [m]\n"}) {
    EXPECT_NE(file.find(line), std::string::npos) << line << "\n" << file;
  }
}

TEST_F(Reports, ProcessorBanner) {
  printProcessorBanner();
  EXPECT_EQ(console_.output(), "TESSIO AUTOMATIC FAST STATIC BASELINE PROCESSOR\n\n");
}

}  // namespace

namespace {

// Supplies a finished search over three satellites with a fourth as reference. The report holds
// pointers to the fixture's own arrays and segment, so they must live as long as it is printed.
class SearchReport : public Reports {
 protected:
  void SetUp() override {
    Reports::SetUp();
    // The search width is a global option; TearDown puts the old value back.
    saved_ = searchWidth;
    searchWidth = 2;
    segment_.satCount = 4;
    report_.segment = &segment_;
    searched_[0] = gps(3);
    searched_[1] = gps(8);
    searched_[2] = gps(12);
    report_.searched = searched_;
    // A correct offset is the negated integer error: 1 gives -1, the untouched zero of satellite 8
    // gives 0, and -2 gives 2. That is the candidate at index 4.
    integerErrors_[gps(3)] = 1;
    integerErrors_[gps(12)] = -2;  // the correct offsets: -1, 0, 2
    report_.integerErrors = integerErrors_;
    const struct {
      int8_t o[3];
      double rms, mean;
    } rows[] = {{{0, 0, 0}, 0.2, 0.21},     {{1, 0, 0}, 0.15, 0.16},   {{0, 1, -1}, 0.31, 0.3},
                {{-2, 2, 2}, 0.4, 0.45},    {{-1, 0, 2}, 0.0123, 0.0145}, {{-1, 1, 2}, 0.05, 0.07},
                {{0, 0, 2}, 0.06, 0.08},    {{-1, 0, 1}, 0.07, 0.09},  {{2, 2, 2}, 0.5, 0.55},
                {{-1, -1, 2}, 0.08, 0.1},   {{1, 1, 1}, 0.6, 0.65}};
    // The loop runs to searchReportCandidates, so rows needs at least that many entries; a larger
    // constant would read past its end.
    for (int c = 0; c < searchReportCandidates; ++c) {
      for (int k = 0; k < 3; ++k) report_.candidates[c].offsets[k] = rows[c].o[k];
      report_.candidates[c].rms = rows[c].rms;
      report_.candidates[c].meanRms = rows[c].mean;
    }
    // Index of the candidate with the lowest rms and mean rms. It is also the correct set, so its
    // row can carry both kinds of mark.
    report_.best = 4;
    // Printed in front of the best candidate's mean rms, in thousandths of a lane: 0.0131 and
    // 0.0145 give "13.1  :  14.5".
    report_.initialRms = 0.0131;
    const double initial[3] = {1432.2514, -611.4987, 870.7523};
    const double improved[3] = {1432.2501, -611.5003, 870.7499};
    for (int k = 0; k < 3; ++k) {
      report_.initialBaseline[k] = initial[k];
      report_.bestBaseline[k] = improved[k];
    }
    report_.initialEpochs = 45;
    report_.improvedEpochs = 312;
    report_.quality = 11.56;
  }
  void TearDown() override {
    searchWidth = saved_;
    // The base TearDown still has to close the file and reset the shared globals.
    Reports::TearDown();
  }
  int saved_ = 1;
  DataSegment segment_{};
  int searched_[3] = {};
  int32_t integerErrors_[satIndexCount] = {};
  IntegerSearchReport report_{};
};

// Three decimals for the baselines and one for the quality, so 11.56 shows as 11.6.
const char* const kSearchBaselines =
    "Integer ambiguity resolution quality factor: 11.6\n"
    "Initial  baseline x,y,z [  45 epochs]: 1432.251  -611.499  870.752  [m]\n"
    "Improved baseline x,y,z [ 312 epochs]: 1432.250  -611.500  870.750  [m]\n";

// Builds the expected table for both cases. Without a reference baseline a blank takes the place
// of the star, so the columns stay aligned, and the legend loses its first part; the double star
// for the minimum remains.
std::string searchTable(bool withReference) {
  const std::string correct = withReference ? "*" : " ";
  return "FAST INTEGER AMBIGUITY SEARCH [+- 2 lane] & INITIAL BASELINE SOLUTION\n"
         "\n"
         "Estimated integer ambiguites checked for SVs: 3  8  12  \n"
         "\n"
         "  Offsets [lanes]     Residual rms     Average rms [milli-lanes]\n"
         "   0  0  0           200.0           210.0\n"
         "   1  0  0           150.0           160.0\n"
         "   0  1 -1           310.0           300.0\n"
         "  -2  2  2           400.0           450.0\n"
         "  -1  0  2 " + correct + "          12.3            13.1  :  14.5 **\n"
         "  -1  1  2            50.0            70.0\n"
         "   0  0  2            60.0            80.0\n"
         "  -1  0  1            70.0            90.0\n"
         "   2  2  2           500.0           550.0\n"
         "  -1 -1  2            80.0           100.0\n"
         "   1  1  1           600.0           650.0\n"
         "\n" +
         (withReference ? "* Correct set of offsets     " : "") +
         "** Minimum average residual rms (initial:updated)\n"
         "\n";
}

TEST_F(SearchReport, TableMarksTheCorrectOffsetsOnlyWithReferenceBaseline) {
  // Printing the same report twice shows that the marking depends on the global flag alone. The
  // console is cleared between rounds so that each output is compared by itself.
  for (int reference : {1, 0}) {
    refBaselineAvailable = reference;
    console_.clear();
    printIntegerSearch(1, report_);
    EXPECT_EQ(console_.output(), searchTable(reference != 0) + kSearchBaselines) << reference;
  }
}

TEST_F(SearchReport, AutomaticShowsTheBaselinesAndTheFileKeepsThem) {
  openResults();
  printIntegerSearch(0, report_);
  // Automatic mode leaves the candidate table off the console; the file gets the same baselines
  // under a heading with the search width.
  EXPECT_EQ(console_.output(), kSearchBaselines);
  EXPECT_EQ(closeResults(), std::string("INTEGER AMBIGUITY SEARCH [+- 2 lane]:\n\n") +
                                kSearchBaselines + "\n");
}

}  // namespace
