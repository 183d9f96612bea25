/*
 * Runs loadSurveyData on small files in a temporary folder and checks the globals it leaves: epoch
 * lists, reference baseline, results file and antennas. The helper load() writes survey.dat,
 * starts a new console capture and calls the loader, by default with prompt 2, a batch run that
 * asks nothing; the tests that feed keys use prompt 0. A test may load several times, each load
 * replacing the lists of the one before. Failures come back as codes, such as -4 for a data file
 * that does not open and -11 for a station without epochs.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include "GPS/Antenna/Antenna.h"
#include "GPS/Antenna/AntennaCache.h"
#include "platform/antenna_data_library.h"
#include "platform/file_registry.h"
#include "processor/front/run_options.h"
#include "processor/geometry/geodesy.h"
#include "processor/survey/epoch_store.h"
#include "processor/survey/station_antennas.h"
#include "processor/survey/survey_loading.h"
#include "tests/support/console_capture.h"
#include "tests/support/raw_container_builder.h"
#include "tests/support/record_file_writer.h"
#include "tests/support/survey_fixtures.h"
#include "tests/support/survey_raw_records.h"
#include "tests/support/test_paths.h"

namespace {

// A record file of n epochs a second apart from startMs, satellites 5 and 7, and an ephemeris.
std::string stationFile(int n, double startMs = 100000.0) {
  // The ephemeris stands before the epochs. With the default start, 3 epochs fall at 100000,
  // 101000 and 102000 ms.
  std::string bytes = record21(surveyEphemeris(5, 40));
  for (int k = 0; k < n; ++k) {
    bytes += record17(surveyEpoch(startMs + 1000.0 * k, {surveySat(5, true), surveySat(7, true)}));
  }
  return bytes;
}

int listLength(const EpochRec* head) {
  int n = 0;
  for (; head; head = head->next) ++n;
  return n;
}

class SurveyLoading : public ::testing::Test {
 protected:
  void SetUp() override {
    here_ = std::make_unique<ScopedChdir>(dir_.path());
    // Three epochs against four, so a mix-up of the stations shows in the list lengths. The folder
    // has to be entered first because the names are relative.
    writeWholeFile("a.dat", stationFile(3));
    writeWholeFile("b.dat", stationFile(4));
    surveyFileGiven = 0;
    simOptions = SimOptions{};
  }
  void TearDown() override {
    freeEpochLists();
    closeAllTrackedFiles();
    createStation1Antenna(0);
    createStation2Antenna(0);
    surveyFileGiven = 0;
    simOptions = SimOptions{};
  }
  int load(const std::string& params, const std::string& keys = "", int prompt = 2) {
    writeWholeFile("survey.dat", params);
    console_.reset();  // the old capture restores the sink when it goes
    console_ = std::make_unique<ConsoleCapture>(keys);
    return loadSurveyData(1, prompt);
  }
  std::string output() const { return console_->output(); }

  TempDir dir_;
  std::unique_ptr<ScopedChdir> here_;
  std::unique_ptr<ConsoleCapture> console_;
};

// One parameter file and what it must leave behind; refX is compared only where refAvailable is
// set, so its value in the other rows has no effect.
struct ParamCase {
  const char* name;
  const char* params;
  int result;
  int refAvailable;
  int posFromIni;
  double refX;
};

}  // namespace

TEST_F(SurveyLoading, ParameterFileVariants) {
  const ParamCase cases[] = {
      {"three lines", "a.dat\nb.dat\nNO_OUTPUT_FILE\n", 0, 0, 0, 0},
      {"baseline", "a.dat\nb.dat\nNO_OUTPUT_FILE\n1.5\n2\n3\n", 0, 1, 0, 1.5},
      {"two baseline numbers", "a.dat\nb.dat\nNO_OUTPUT_FILE\n1.5\n2\n", 0, 0, 0, 0},
      {"stations xyz", "a.dat\nb.dat\nNO_OUTPUT_FILE\n1\n2\n3\n10 20 30\n15 26 37\n", 0, 1, 1, 5},
      {"short xyz line", "a.dat\nb.dat\nNO_OUTPUT_FILE\n1\n2\n3\n10 20\n", 0, 1, 0, 1},
      {"line 9 only", "a.dat\nb.dat\nNO_OUTPUT_FILE\n1\n2\n3\nx\nx\n10 0 0 20 0 0 5\n", 0, 0, 0,
       1},
      {"line 9 one number", "a.dat\nb.dat\nNO_OUTPUT_FILE\n1\n2\n3\nx\nx\n10\n", 0, 1, 0, 1},
      {"one line", "a.dat\n", -4, 0, 0, 0},
      {"empty file", "", -4, 0, 0, 0},
      {"missing data file", "a.dat\nmissing.bin\nNO_OUTPUT_FILE\n", -4, 0, 0, 0},
      // Lines 4 to 10 follow whatever line 3 says.
      {"blank, baseline", "a.dat\nb.dat\nblank\n1.5\n2\n3\n", 0, 1, 0, 1.5},
      {"blank, stations xyz", "a.dat\nb.dat\nblank\n1\n2\n3\n10 20 30\n15 26 37\n", 0, 1, 1, 5},
      {"named, stations xyz", "a.dat\nb.dat\nres.txt\n1\n2\n3\n10 20 30\n15 26 37\n", 0, 1, 1, 5},
      {"named, geodetic lines", "a.dat\nb.dat\nres.txt\n1\n2\n3\nx\nx\n0 0 0 0 0 0 0\n0 0 0 0 0 0 10\n",
       0, 1, 1, 10},
      {"blank, geodetic lines", "a.dat\nb.dat\nblank\n1\n2\n3\nx\nx\n0 0 0 0 0 0 0\n0 0 0 0 0 0 10\n",
       0, 1, 1, 10},
      {"named but not writable, stations xyz",
       "a.dat\nb.dat\nno/such/folder/res.txt\n1\n2\n3\n10 20 30\n15 26 37\n", 0, 1, 1, 5},
  };
  for (const ParamCase& c : cases) {
    // Neither 0 nor 1, so the check shows that the load sets the flag itself, also when it fails.
    refBaselineAvailable = 7;
    EXPECT_EQ(load(c.params), c.result) << c.name << "\n" << output();
    EXPECT_EQ(refBaselineAvailable, c.refAvailable) << c.name;
    EXPECT_EQ(stationPosFromIni, c.posFromIni) << c.name;
    if (c.refAvailable) {
      EXPECT_EQ(refBaseline[0], c.refX) << c.name;
    }
    if (c.result == 0) {
      EXPECT_EQ(listLength(epochHead1), 3) << c.name;
      EXPECT_EQ(listLength(epochHead2), 4) << c.name;
    }
  }
}

TEST_F(SurveyLoading, GeodeticLinesAreNegativeWhenAnyPartIsNegative) {
  ASSERT_EQ(load("a.dat\nb.dat\nNO_OUTPUT_FILE\n0\n0\n0\nx\nx\n"
                 "-33 30 36 0 -30 0 50\n-33 30 36 151 12 0 60\n"),
            0);
  double expected1[3];
  double expected2[3];
  // A minus on one part turns the whole angle: -33 30 36 is -33.51, and 0 -30 0 is -0.5, where the
  // zero degrees could not carry the sign.
  const double g1[3] = {-(33 + 30 / 60.0 + 36 / 3600.0), -0.5, 50};
  const double g2[3] = {-(33 + 30 / 60.0 + 36 / 3600.0), 151.2, 60};
  geodeticToEcef(g1, expected1);
  geodeticToEcef(g2, expected2);
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(station1Xyz[k], expected1[k], 1e-6);
    // The baseline runs from station 1 to station 2, in earth-centred coordinates.
    EXPECT_NEAR(refBaseline[k], expected2[k] - expected1[k], 1e-6);
  }
  EXPECT_EQ(refBaselineAvailable, 1);
  EXPECT_EQ(stationPosFromIni, 1);
}

TEST_F(SurveyLoading, StationLines) {
  struct Case {
    const char* line;
    const char* name;
    int16_t antenna;
    bool named;
  };
  // The number is cut to 16 bits, so 65537 comes out as 1. One that follows an empty quoted name
  // is still read, though the result is false.
  const Case cases[] = {
      {"a.dat 12\n", "a.dat", 12, true},
      {"\"my data.dat\" 123\n", "my data.dat", 123, true},
      {"\"unclosed name\n", "unclosed name", 0, true},
      {"  b.dat\n", "b.dat", 0, true},
      {"b.dat x\n", "b.dat", 0, true},
      {"b.dat 65537\n", "b.dat", 1, true},
      {"\n", "", 0, false},
      {"\"\" 5\n", "", 5, false},
  };
  for (const Case& c : cases) {
    char name[255];
    // Starts at -1, so a 0 shows that the parser sets it even where the line has no number.
    int16_t antenna = -1;
    EXPECT_EQ(parseStationLine(c.line, name, sizeof name, &antenna), c.named) << c.line;
    EXPECT_STREQ(name, c.name) << c.line;
    EXPECT_EQ(antenna, c.antenna) << c.line;
  }
  // Room for seven characters and the terminator. The rest of the long name is skipped, so the
  // number after it is still found.
  char small[8];
  int16_t antenna = 0;
  EXPECT_TRUE(parseStationLine("averyveryverylongname.dat 3", small, sizeof small, &antenna));
  EXPECT_STREQ(small, "averyve");
  EXPECT_EQ(antenna, 3);
}

TEST_F(SurveyLoading, QuotedNamesAndTheParameterFileThatWins) {
  writeWholeFile("my a.dat", stationFile(2));
  // This file wins over survey.dat: 2 epochs come from "my a.dat", where a.dat would give 3.
  writeWholeFile("Tessio.ini", "\"my a.dat\"\nb.dat\nNO_OUTPUT_FILE\n");
  ASSERT_EQ(load("a.dat\nb.dat\nNO_OUTPUT_FILE\n"), 0) << output();
  EXPECT_STREQ(station1FileName, "my a.dat");
  EXPECT_EQ(listLength(epochHead1), 2);

  writeWholeFile("given.txt", "a.dat\nb.dat\nNO_OUTPUT_FILE\n");
  std::string option = "-i" + dir_.file("given.txt");
  char* argv[] = {nullptr, option.data()};
  uint32_t outputOptions = 0;
  int32_t laneBits = 1;
  int32_t refSV = -1;
  uint8_t galileo = 0;
  parseOptions(2, argv, outputOptions, laneBits, refSV, galileo);
  ASSERT_EQ(surveyFileGiven, 1);
  // A file given with -i beats the other two, which are still in the folder; survey.dat now names
  // a data file that does not exist, so reading it would fail the load.
  ASSERT_EQ(load("missing.bin\nb.dat\n"), 0) << output();
  EXPECT_STREQ(station1FileName, "a.dat");
}

TEST_F(SurveyLoading, FewerThanThreeLinesNeverTruncateAStationFile) {
  const std::string before = readWholeFile("b.dat");
  // There is no third line and no newline at the end: if b.dat were taken again as the results
  // name, opening it for writing would empty it.
  ASSERT_EQ(load("a.dat\nb.dat"), 0) << output();
  EXPECT_EQ(readWholeFile("b.dat"), before);
  EXPECT_EQ(resultsFile, nullptr);
}

// A results name that is another name of an input file (by device and inode) is refused with
// one line; the load goes on without a results file and the input keeps every byte.
TEST_F(SurveyLoading, ResultsFileNeverOverwritesAnInput) {
  // Two more names that lead to the same inode, which a comparison of names would miss.
  ASSERT_EQ(link("b.dat", "hard.dat"), 0);
  ASSERT_EQ(symlink("b.dat", "soft.dat"), 0);
  // Antenna files of their own, found through the AntFac.ini of the working folder.
  mkdir("ant", 0700);
  for (const char* name : {"antennas.cat", "NGS.atx"})
    writeWholeFile(std::string("ant/") + name, readWholeFile(sourcePath(std::string("data/antenna/") + name)));
  writeWholeFile("AntFac.ini", dir_.file("ant") + "\n");
  // Closes the antenna files so that the next load finds them again through AntFac.ini.
  antennaDataClose();
  struct Case {
    const char* results;
    const char* input;  // as it was opened
  };
  const Case cases[] = {
      {"b.dat", "b.dat"},           {"./b.dat", "b.dat"},        {"hard.dat", "b.dat"},
      {"soft.dat", "b.dat"},        {"a.dat", "a.dat"},          {"survey.dat", "survey.dat"},
      {"ant/NGS.atx", nullptr},     {"ant/antennas.cat", nullptr},
  };
  for (const Case& c : cases) {
    const std::string before = readWholeFile(c.results);
    // Antenna number 2 for both stations makes the load open the antenna files, which puts them
    // among the inputs.
    const std::string params = std::string("a.dat 2\nb.dat 2\n") + c.results + "\n1\n2\n3\n";
    ASSERT_EQ(load(params), 0) << c.results << output();
    // load() itself writes params to survey.dat, so that file must equal params and not its
    // earlier content.
    EXPECT_EQ(readWholeFile(c.results), c.results == std::string("survey.dat") ? params : before)
        << c.results;
    EXPECT_EQ(resultsFile, nullptr) << c.results;
    const std::string line = std::string("RESULTS OUTPUT FILE ") + c.results + " IS THE INPUT FILE ";
    // Where input is null, the message is checked only up to the input's name.
    EXPECT_NE(output().find(line + (c.input ? c.input : "")), std::string::npos)
        << c.results << "\n" << output();
    EXPECT_EQ(refBaselineAvailable, 1) << "the rest of the parameter file is still read";
  }
  antennaDataClose();
  unlink("AntFac.ini");
}

TEST_F(SurveyLoading, ResultsFileFromTheFileOrAsked) {
  ASSERT_EQ(load("a.dat\nb.dat\nres.txt\n"), 0);
  EXPECT_NE(resultsFile, nullptr);
  EXPECT_STREQ(resultsFileName, "res.txt");

  // "blank" asks; the answer "y" and a name open it, Enter after the prompts continue.
  ASSERT_EQ(load("a.dat\nb.dat\nblank\n", "y\rasked.txt\r ", 0), 0) << output();
  EXPECT_NE(output().find("Generate baseline results output file? [y/n] "), std::string::npos);
  EXPECT_STREQ(resultsFileName, "asked.txt");
  EXPECT_NE(resultsFile, nullptr);

  // Escape at the question makes the load return 1, apart from the negative codes for errors.
  ASSERT_EQ(load("a.dat\nb.dat\nblank\n", "\x1b", 0), 1);
  ASSERT_EQ(load("a.dat\nb.dat\nblank\n4\n5\n6\n", "n\r ", 0), 0);
  EXPECT_EQ(resultsFile, nullptr);
  EXPECT_EQ(refBaselineAvailable, 1) << "the answers do not cost lines 4 to 10";
  EXPECT_EQ(refBaseline[2], 6.0);

  // A name that cannot be opened: a batch goes on without a results file and asks nothing.
  ASSERT_EQ(load("a.dat\nb.dat\nno/such/folder/res.txt\n1\n2\n3\n"), 0);
  EXPECT_NE(output().find("CANNOT OPEN RESULTS OUTPUT FILE GIVEN IN survey.dat"),
            std::string::npos);
  EXPECT_EQ(resultsFile, nullptr);
  EXPECT_EQ(refBaselineAvailable, 1) << "lines 4 to 10 are read all the same";
  EXPECT_EQ(refBaseline[0], 1.0);
}

TEST_F(SurveyLoading, DataFileNamingRules) {
  // A .dat that does not open is tried as .j01 and loaded as a raw file.
  std::vector<Bytes> records;
  for (int k = 0; k < 2; ++k) {
    SatObs sat = surveySat(5, false);
    sat.rawAzimuth = 200;  // a record 17 holds even azimuths
    records.push_back(rawObservation17(surveyEpoch(100000.0 + 1000.0 * k, {sat})));
  }
  const Bytes raw = rawPlainStream(records);
  writeWholeFile("c.j01", std::string(raw.begin(), raw.end()));
  ASSERT_EQ(load("c.dat\nb.dat\nNO_OUTPUT_FILE\n"), 0) << output();
  EXPECT_NE(output().find("Station 1 file name: c.j01   Loaded 2 epochs"), std::string::npos);
  EXPECT_EQ(listLength(epochHead1), 2);
  EXPECT_EQ(epochHead1->sats[0].l1Code, surveySat(5, false).l1Code);
  // The file opens now but yields no epoch, so the result is -11 and not the -4 of a file that
  // cannot be opened.
  writeWholeFile("c.j01", "raw");
  EXPECT_EQ(load("c.dat\nb.dat\nNO_OUTPUT_FILE\n"), -11) << "no epoch in a damaged raw file";

  writeWholeFile("a.sim", stationFile(5));
  // A different file from b.dat where names are case-sensitive: 6 epochs against 4 tell which one
  // was read.
  writeWholeFile("B.DAT", stationFile(6));
  simOptions.loadSimFiles = 1;
  ASSERT_EQ(load("a.dat\nB.DAT\nNO_OUTPUT_FILE\n"), 0) << output();
  EXPECT_EQ(listLength(epochHead1), 5) << "-p reads a.sim";
  EXPECT_EQ(listLength(epochHead2), 6) << "-p leaves .DAT as named";
}

TEST_F(SurveyLoading, StationWithoutEpochs) {
  writeWholeFile("empty.dat", "");
  EXPECT_EQ(load("a.dat\nempty.dat\nNO_OUTPUT_FILE\n"), -11);
  // A scenario accepts a station without epochs, and the message about SV positions then does not
  // appear.
  simOptions.scenarioMode = 1;
  EXPECT_EQ(load("a.dat\nempty.dat\nNO_OUTPUT_FILE\n"), 0);
  EXPECT_EQ(output().find("Computing SV positions"), std::string::npos);
  EXPECT_EQ(load("\n\n"), 0) << "a scenario may name no station";
}

TEST_F(SurveyLoading, AntennasAreCheckedAndShared) {
  ASSERT_EQ(load("a.dat 2\nb.dat 2\nNO_OUTPUT_FILE\n"), 0) << output();
  EXPECT_NE(stationAntenna1, nullptr);
  EXPECT_EQ(stationAntenna1, stationAntenna2);
  EXPECT_EQ(antennaTypeBaseCode, 2);
  double l1 = 0, l2 = 0;
  station1AntennaCorrection(0.5, 0.2, &l1, &l2);
  EXPECT_NE(l1, 0.0);

  // A number without an antenna behind it stops the load with a code of its own.
  EXPECT_EQ(load("a.dat 999\nb.dat\nNO_OUTPUT_FILE\n"), -9);
  ASSERT_EQ(load("a.dat\nb.dat\nNO_OUTPUT_FILE\n"), 0);
  EXPECT_EQ(stationAntenna1, nullptr) << "no number, no object";
  // l1 still holds the value from the call above, so 0 shows that the function writes its outputs
  // even without an antenna.
  station1AntennaCorrection(0.5, 0.2, &l1, &l2);
  EXPECT_EQ(l1, 0.0);
  EXPECT_EQ(l2, 0.0);
}

TEST_F(SurveyLoading, SummaryLinesAndWeekAlignment) {
  // The time starts again at 1000 after the week's end; the load adds a week of 604800000 ms to
  // keep it rising, which gives 604801000.
  writeWholeFile("a.dat", stationFile(2, 604799000.0) + stationFile(1, 1000.0));
  ASSERT_EQ(load("a.dat\nb.dat\nNO_OUTPUT_FILE\n"), 0);
  EXPECT_NE(output().find("Loaded ephemeris for SVs: 5 "), std::string::npos) << output();
  EXPECT_NE(output().find("Station 1 file name: a.dat   Loaded 3 epochs\n"), std::string::npos);
  EXPECT_NE(output().find("Data types:  L1: C/A-code     L2: P-code"), std::string::npos);
  std::vector<double> times;
  for (EpochRec* rec = epochHead1; rec; rec = rec->next) times.push_back(rec->time);
  EXPECT_EQ(times, (std::vector<double>{604799000.0, 604800000.0, 604801000.0}));
  // Station 2 starts at 100000 ms, more than half a week before station 1: a week later.
  EXPECT_EQ(epochHead2->time, 100000.0 + 604800000.0);
}

TEST_F(SurveyLoading, TwoKindsOfAntennaGiveTwoObjectsAndDifferentCorrections) {
  ASSERT_EQ(load("a.dat 2\nb.dat 4\nNO_OUTPUT_FILE\n"), 0) << output();
  ASSERT_NE(stationAntenna1, nullptr);
  ASSERT_NE(stationAntenna2, nullptr);
  EXPECT_NE(stationAntenna1, stationAntenna2);
  int live = 0;
  for (int k = 0; k < Cache.GetCount(); ++k) live += Cache[k] != nullptr;
  EXPECT_EQ(live, 2);

  // The shipped choke ring's variations fall below zero towards the horizon, the patch's rise
  // above it: at 10 degrees they have opposite signs.
  double chokeRing = 0.0;
  double patch = 0.0;
  ASSERT_EQ(AntPhaseVariation(&chokeRing, 10.0, 0.0, 2, 1), 0);
  ASSERT_EQ(AntPhaseVariation(&patch, 10.0, 0.0, 4, 1), 0);
  EXPECT_LT(chokeRing * patch, 0.0);

  const double pi = 3.141592653589793;
  double base1 = 0, base2 = 0, rover1 = 0, rover2 = 0;
  // Takes the elevation in radians, where AntPhaseVariation above takes it in degrees.
  station1AntennaCorrection(10.0 * pi / 180.0, 0.0, &base1, &base2);
  station2AntennaCorrection(10.0 * pi / 180.0, 0.0, &rover1, &rover2);
  EXPECT_GT(std::fabs(base1 - rover1), 0.005);
  EXPECT_GT(std::fabs(base2 - rover2), 0.005);
  // Each correction is the offset seen along the line of sight less the variation.
  EXPECT_NEAR(base1, (0.60 * std::cos(10 * pi / 180) + 89.50 * std::sin(10 * pi / 180)) / 1000.0 -
                         chokeRing,
              1e-6);
}
