/*
 * Runs single diagnostics passes over synthetic surveys whose observations fit the geometry
 * exactly, so that residuals must be close to zero and baselines must match the reference.
 * prepare() builds and installs a survey, run() calls runDiagnostics without prompts, and the
 * results are read back from the recording sink, from memory files and from the console. Each
 * option's matrix layout or text rows are checked, along with missing satellites, missing
 * positions and key handling. The last tests call the small helpers for rotation, length and pair
 * copying directly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/file_registry.h"
#include "processor/diagnostics/diagnostics_pass.h"
#include "processor/front/processing_options.h"
#include "processor/front/run_options.h"
#include "processor/geometry/sat_positions.h"
#include "tests/processor/diagnostics_memory_file.h"
#include "tests/processor/diagnostics_recording_sink.h"
#include "tests/support/console_capture.h"
#include "tests/support/geometry_fixtures.h"

namespace {

const double kBaseline[3] = {812.5, -433.25, 251.0};
// Passed as the mask argument, so large that no epoch is left out because of its geometry.
constexpr double noMask = 1e99;

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Reads one data row. The files print 2.0e99 where a matrix holds NaN, so the marker is turned
// back into NaN to let both be compared. std::stod throws on text that is not a number, so header
// lines must not be passed in.
std::vector<double> numbersOf(const std::string& line) {
  std::vector<double> v;
  std::istringstream in(line);
  for (std::string token; in >> token;) {
    double x = std::stod(token);
    v.push_back(x == 2.0e99 ? NAN : x);
  }
  return v;
}

class DiagPass : public ::testing::Test {
 protected:
  void SetUp() override {
    setDiagMatrixSink(&sink);
    resetConsoleInput();
    laneMode = 0;
    mexFileOutput = 0;
  }
  void TearDown() override {
    setDiagMatrixSink(nullptr);
    clearSyntheticSurvey();
    mexFileOutput = 0;
    resetConsoleInput();
  }
  // Can be called again within a test to replace the survey. The satellite positions are prepared
  // after the install because they belong to the survey then in place.
  void prepare(int sats, int epochs) {
    sky = syntheticSky(sats, kBaseline, epochs);
    installSyntheticSurvey(sky);
    prepareSatPositions();
    clearTropoDelays();
  }
  // Removes a satellite from both stations' first epochs.
  void hideSatellite(int prn, int epochs) {
    for (EpochRec* head : {epochHead1, epochHead2}) {
      EpochRec* e = head;
      for (int k = 0; k < epochs && e; ++k, e = e->next) {
        int kept = 0;
        for (int i = 0; i < e->satCount; ++i) {
          // Entries are moved down within the same array. kept is at most i, so no entry is
          // overwritten before it has been read. Removing satellite 5 from 1 to 6 leaves 1, 2, 3,
          // 4, 6 and a count of 5.
          if (e->sats[i].prn != prn) e->sats[kept++] = e->sats[i];
        }
        e->satCount = static_cast<uint8_t>(kept);
      }
    }
  }
  // Gives the time tag in seconds of the epoch with this index, counted from 0. The sky starts at
  // 345600 s with a step of 1 s, so index 2 is 345602.
  double epochSeconds(int k) const { return (sky.startMs + k * sky.intervalMs) / 1000.0; }
  int run(int option, int refSV, FILE* const* handles = nullptr, int filter = 0) {
    return runDiagnostics(option, refSV, noMask, 0.0, handles, filter, 0, false);
  }
  RecordingSink sink;
  ConsoleCapture console;
  SyntheticSky sky;
};

// Rows of a residual column of satellites present (other than the reference) and their count.
int presentOthers(const StoredMatrix& m, uint32_t column, int reference) {
  // Row 0 holds the time, so satellite s is in row s. NaN marks a satellite without a residual,
  // and the reference has to be among those.
  int present = 0;
  for (uint32_t s = 1; s <= 32; ++s) {
    if (!std::isnan(m.at(s, column))) {
      EXPECT_NE(static_cast<int>(s), reference);
      ++present;
    }
  }
  return present;
}

TEST_F(DiagPass, ResidualsOfExactDataVanishAndFileRowsMatchColumns) {
  prepare(6, 4);
  ASSERT_EQ(sky.ephemerides.size(), 6u);
  mexFileOutput = 1;
  MemoryFile phase, range;
  FILE* handles[2] = {phase.file(), range.file()};
  ASSERT_EQ(run(2, 0, handles), 0);
  EXPECT_NE(console.output().find("Tessio data processing complete."), std::string::npos);
  const StoredMatrix& p = sink.slots[0];
  const StoredMatrix& c = sink.slots[11];
  ASSERT_EQ(p.rows, 33u);
  ASSERT_EQ(p.columns, 4u);
  ASSERT_EQ(c.columns, 4u);
  // Each epoch adds one column in time order. Phase residuals are in 1e-4 cycles and range
  // residuals in 1e-4 m, which makes the limit of 100 equal to 1 cm.
  for (uint32_t col = 0; col < 4; ++col) {
    EXPECT_DOUBLE_EQ(p.at(0, col), epochSeconds(col));
    int references = 0;  // the highest satellite of the epoch has no residual
    for (int prn = 1; prn <= 32; ++prn) {
      if (std::isnan(p.at(prn, col))) {
        // Counts those of the six satellites that have no residual. Differences are formed against
        // one of them, so exactly one may be missing.
        references += prn <= 6;
        continue;
      }
      EXPECT_LE(prn, 6);
      EXPECT_LT(std::fabs(p.at(prn, col)), 1.0) << "1e-4 cycles, satellite " << prn;
      EXPECT_LT(std::fabs(c.at(prn, col)), 100.0) << "1 cm, satellite " << prn;
    }
    EXPECT_EQ(references, 1);
  }
  const std::string texts[2] = {phase.text(), range.text()};
  const StoredMatrix* matrices[2] = {&p, &c};
  for (int k = 0; k < 2; ++k) {
    std::vector<std::string> lines = linesOf(texts[k]);
    // Twelve header lines, then one row per epoch.
    ASSERT_EQ(lines.size(), 12u + 4u);
    EXPECT_EQ(lines[0].substr(0, 30), "% KORVATH: Tessio DIAGNOSTICS ");
    for (uint32_t col = 0; col < 4; ++col) {
      std::vector<double> row = numbersOf(lines[12 + col]);
      ASSERT_EQ(row.size(), 33u);
      for (uint32_t r = 0; r < 33; ++r) {
        double m = matrices[k]->at(r, col);
        if (std::isnan(m)) {
          EXPECT_TRUE(std::isnan(row[r]));
        } else {
          // The file prints residuals as whole numbers with the fraction cut off, so the matrix
          // value is truncated before comparing. The time in row 0 keeps its decimals.
          EXPECT_NEAR(row[r], r == 0 ? m : std::trunc(m), 0.05) << "file " << k << " row " << r;
        }
      }
    }
  }
}

TEST_F(DiagPass, RequestedReferenceSatellite) {
  prepare(5, 2);
  // A number that is tracked becomes the reference; one that is not leaves every residual out.
  struct Case {
    int refSV;
    int present;
  };
  // With five satellites, a tracked reference leaves four residuals. Satellite 30 is not in the
  // sky, so nothing can be differenced against it and no residual appears.
  for (const Case& c : {Case{4, 4}, Case{2, 4}, Case{30, 0}}) {
    sink.slots.clear();
    ASSERT_EQ(run(64, c.refSV), 0);
    const StoredMatrix& m = sink.slots[0];
    ASSERT_EQ(m.rows, 161u);
    EXPECT_EQ(sink.info.refSV, c.refSV);
    for (uint32_t col = 0; col < m.columns; ++col) {
      EXPECT_EQ(presentOthers(m, col, c.refSV), c.present) << c.refSV;
      for (uint32_t s = 1; s <= 5; ++s) {
        // Elevations fill the block behind the 32 residual rows, so satellite s is at row 32 + s.
        // They do not depend on the reference and are present even when all residuals are missing.
        EXPECT_FALSE(std::isnan(m.at(32 + s, col))) << "elevation of " << s;
      }
    }
  }
}

TEST_F(DiagPass, SatelliteRisingLaterGetsItsInteger) {
  prepare(6, 5);
  // Satellite 5 is absent from epochs 0 and 1 at both stations and first appears in epoch 2.
  hideSatellite(5, 2);
  ASSERT_EQ(run(2, 1), 0);
  const StoredMatrix& m = sink.slots[0];
  ASSERT_EQ(m.columns, 5u);
  for (uint32_t col = 0; col < 5; ++col) {
    if (col < 2) {
      EXPECT_TRUE(std::isnan(m.at(5, col)));
    } else {
      // A wrong integer would leave an error of at least one cycle, 10000 in these units, so a
      // value below 1 shows that the integer was right from the satellite's first epoch.
      EXPECT_LT(std::fabs(m.at(5, col)), 1.0) << col;
    }
  }
}

TEST_F(DiagPass, BaselineRowsRepeatTheReferenceBaseline) {
  prepare(6, 3);
  mexFileOutput = 1;
  MemoryFile file;
  FILE* handles[1] = {file.file()};
  ASSERT_EQ(run(8, 0, handles), 0);
  EXPECT_TRUE(sink.slots.empty());
  EXPECT_EQ(sink.infoSlot, diagInfoSlot);
  std::vector<std::string> lines = linesOf(file.text());
  // Behind the header come four reference values and an empty line, then one row per epoch.
  ASSERT_EQ(lines.size(), 12u + 5u + 3u);
  double reference[4];
  // std::stod reads the number at the start of the line and ignores the label behind it.
  for (int k = 0; k < 4; ++k) reference[k] = std::stod(lines[12 + k]);  // cm
  const double length = std::sqrt(kBaseline[0] * kBaseline[0] + kBaseline[1] * kBaseline[1] +
                                  kBaseline[2] * kBaseline[2]);
  // The baseline is given in metres and the file shows centimetres, so the length of about 954.391
  // m is printed as about 95439.1.
  EXPECT_NEAR(reference[3], length * 100.0, 0.001);
  EXPECT_EQ(lines[16], "");
  for (int row = 0; row < 3; ++row) {
    std::vector<double> v = numbersOf(lines[17 + row]);
    ASSERT_EQ(v.size(), 7u);
    // Times are rounded to tenths of a second in these rows.
    EXPECT_DOUBLE_EQ(v[0], std::round(epochSeconds(row) * 10.0) / 10.0);
    // Rows are in 1e-4 m and the reference lines in centimetres, hence the factor 100. The
    // tolerance of 2 is therefore 0.2 mm.
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(v[1 + k], reference[k] * 100.0, 2.0) << k;
    EXPECT_LT(v[5], 10.0);  // rms, 1e-4 cycles
    EXPECT_GT(v[6], 0.0);   // precision
  }
}

TEST_F(DiagPass, StationaryRangeAndRecordRowsPerEpoch) {
  prepare(5, 3);
  ASSERT_EQ(run(4, 7, nullptr, 255), 0);
  EXPECT_EQ(sink.info.refSV, 0);  // these options take no reference
  const StoredMatrix& s = sink.slots[23];
  ASSERT_EQ(s.rows, 57u);
  ASSERT_EQ(s.columns, 3u);
  for (uint32_t col = 0; col < 3; ++col) {
    for (uint32_t t = 1; t <= 56; ++t) {
      // All 56 table rows exist in every column, but just five satellites are in the sky, so rows
      // 6 to 56 stay NaN.
      if (t > 5) {
        EXPECT_TRUE(std::isnan(s.at(t, col)));
      } else {
        // Exact codes and phases: the folded combination stays where it was (within 1 cm).
        EXPECT_NEAR(s.at(t, col), s.at(t, 0), 100.0) << t;
      }
    }
  }
  ASSERT_EQ(run(16, 0, nullptr, 255), 0);
  const StoredMatrix& r = sink.slots[27];
  ASSERT_EQ(r.rows, 339u);
  ASSERT_EQ(r.columns, 3u);
  EXPECT_DOUBLE_EQ(r.at(0, 2), epochSeconds(2));
  // Three leading rows are followed by six per satellite. Value 4 of the third satellite is at row
  // 3 + 6 * 2 + 4 = 19, and 3 + 6 * 56 gives the 339 rows.
  EXPECT_DOUBLE_EQ(r.at(3 + 6 * 2 + 4, 0), epochHead2->sats[2].l1Code);  // table index 3
}

TEST_F(DiagPass, EpochsWithTooFewPairsLeaveNoColumn) {
  prepare(3, 4);
  mexFileOutput = 1;
  MemoryFile file;
  FILE* handles[1] = {file.file()};
  // Three satellites make three pairs, one short of what a baseline needs. The pass still
  // succeeds, and the file ends after its 12 header lines.
  ASSERT_EQ(run(8, 0, handles), 0);  // four pairs needed
  EXPECT_EQ(linesOf(file.text()).size(), 12u);
  prepare(1, 4);
  // A single satellite can only be the reference, so no difference is left. Both matrices are
  // still stored, with no columns.
  ASSERT_EQ(run(2, 0), 0);
  EXPECT_EQ(sink.slots[0].columns, 0u);
  EXPECT_EQ(sink.slots[11].columns, 0u);
}

TEST_F(DiagPass, MissingStationOnePositionIsFatal) {
  prepare(5, 2);
  stationPosFromIni = 0;
  for (EpochRec* e = epochHead1; e; e = e->next) e->stationPos[0] = 0.0;
  FILE* kept = nullptr;
  // Passing the address of kept lets the registry null the pointer when it closes the file, which
  // is checked further down.
  openTrackedFile("/dev/null", "r", &kept);
  FILE* handles[2] = {kept, nullptr};
  EXPECT_EQ(run(2, 0, handles), -2);
  EXPECT_NE(console.output().find("FATAL ERROR : No base position (Record 11)"), std::string::npos);
  // The fatal error also drops the loaded survey, so a caller cannot go on to another pass without
  // loading data again.
  EXPECT_EQ(epochHead1, nullptr);
  EXPECT_EQ(kept, nullptr);  // every file closed and its handle cleared
  EXPECT_EQ(sink.infoCount, 0);
}

TEST_F(DiagPass, SingleStepReportsWaitForKeysOnlyWhenInteractive) {
  prepare(6, 5);
  // Option 1 reports on the console and has no files, so a null handle array is accepted.
  ASSERT_EQ(runDiagnostics(1, 0, noMask, 0.0, nullptr, 0, 0, false), 0);
  const std::string& text = console.output();
  size_t reports = 0;
  for (size_t at = 0; (at = text.find("Baseline vector  : ", at)) != std::string::npos; ++at) ++reports;
  EXPECT_EQ(reports, 5u);
  EXPECT_EQ(text.find("<press any key"), std::string::npos);
  EXPECT_FALSE(consoleInputEnded());
  EXPECT_EQ(sink.infoCount, 1);

  // Interactive from the third epoch: one key continues, ESC leaves without finishing.
  console.clear();
  // The pass starts at 345602 and prints that epoch. The key x leads on to 345603, and ESC after
  // that report ends the run before 345604.
  console.setKeys(std::string("x") + char(keyEsc));
  ASSERT_EQ(runDiagnostics(1, 0, noMask, epochSeconds(2), nullptr, 0, 0, true), 0);
  EXPECT_NE(console.output().find(" Time-tag: 345602  "), std::string::npos);
  EXPECT_EQ(console.output().find(" Time-tag: 345601  "), std::string::npos);
  EXPECT_NE(console.output().find(" Time-tag: 345603  "), std::string::npos);
  EXPECT_EQ(console.output().find(" Time-tag: 345604  "), std::string::npos);
  EXPECT_EQ(console.output().find("processing complete"), std::string::npos);
  // Still 1 from the first run: leaving by ESC skips the finishing step that stores the
  // information struct.
  EXPECT_EQ(sink.infoCount, 1);
}

TEST_F(DiagPass, EpochBaselineNeedsThreeDoubleDifferences) {
  // The reference baseline 2 cm off: the integers still hold, and the first epoch's station 2,
  // placed by the reference baseline, moves to the data's position only when it is solved.
  struct Case {
    int sats;
    double offset;
  };
  // One satellite serves as the reference, so three satellites give two differences, too few for
  // three coordinates, and the 2 cm offset remains. Four satellites give three differences and the
  // position is solved.
  for (const Case& c : {Case{3, 0.02}, Case{4, 0.0}, Case{6, 0.0}}) {
    prepare(c.sats, 2);
    // 2 cm is small against the L1 wavelength of about 19 cm, so rounding still finds the right
    // integers.
    refBaseline[0] += 0.02;
    ASSERT_EQ(run(32, 0), 0);
    EXPECT_NEAR(epochHead2->stationPos[0] - sky.station2[0], c.offset, 1e-3) << c.sats;
  }
}

TEST(DiagPassHelpers, LocalFrameAndLength) {
  // At latitude 0, longitude 90 degrees: east is -X, north Z, up Y.
  const double geodetic[3] = {0.0, M_PI / 2, 0.0};
  const double v[3] = {1.0, 2.0, 3.0};
  double enu[3];
  enuRotation(v, enu, geodetic);
  EXPECT_NEAR(enu[0], -1.0, 1e-12);
  EXPECT_NEAR(enu[1], 3.0, 1e-12);
  EXPECT_NEAR(enu[2], 2.0, 1e-12);
  const double w[3] = {3.0, -4.0, 12.0};
  // 9 + 16 + 144 = 169, whose root is 13; the negative component checks that the squares are
  // summed.
  EXPECT_DOUBLE_EQ(vectorLength(w), 13.0);
}

TEST(DiagPassHelpers, CopyPairsPutsSlippedBehindGood) {
  SatObs sats[4] = {};
  SatObs* good1[maxEpochSats] = {&sats[0]};
  SatObs* good2[maxEpochSats] = {&sats[1]};
  SatObs* slipped1[2] = {&sats[2], &sats[3]};
  SatObs* slipped2[2] = {&sats[3], &sats[2]};
  // One good pair and two slipped ones: the slipped pairs go to positions 1 and 2 and keep their
  // order. The second station's list is reversed so that a mix-up of the two stations would show.
  copyPairs(good1, good2, slipped1, slipped2, 1, 2);
  EXPECT_EQ(good1[1], &sats[2]);
  EXPECT_EQ(good1[2], &sats[3]);
  EXPECT_EQ(good2[1], &sats[3]);
  EXPECT_EQ(good2[2], &sats[2]);
  SatObs* full1[maxEpochSats] = {};
  SatObs* full2[maxEpochSats] = {};
  // With maxEpochSats - 1 good pairs there is one free position. The first slipped pair takes it,
  // and the second must be dropped instead of being written behind the array.
  copyPairs(full1, full2, slipped1, slipped2, maxEpochSats - 1, 2);  // no room for the second
  EXPECT_EQ(full1[maxEpochSats - 1], &sats[2]);
}

}  // namespace
