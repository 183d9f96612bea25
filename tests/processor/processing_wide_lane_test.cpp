#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "h/sat_index.h"
#include "platform/console.h"
#include "platform/file_registry.h"
#include "processor/front/processing_options.h"
#include "processor/front/run_options.h"
#include "processor/geometry/common_epochs.h"
#include "processor/geometry/sat_positions.h"
#include "processor/processing/data_segments.h"
#include "processor/processing/pair_selection.h"
#include "processor/processing/wide_lane.h"
#include "processor/survey/station_records.h"
#include "tests/support/console_capture.h"
#include "tests/support/geometry_fixtures.h"
#include "tests/support/test_paths.h"
#include "tests/support/tracking_fixtures.h"

namespace {

const double kBaseline[3] = {1432.25, -611.5, 870.75};

int gps(int prn) { return satIndexOf(satSystemGps, static_cast<unsigned>(prn)); }

// The wide-lane double-difference integer of satellite j against reference r, from the
// ambiguities the synthetic phases were built with.
int trueWideLane(int r, int j) {
  auto wide = [](int station, int prn) {
    return syntheticAmbiguity(station, static_cast<uint8_t>(prn), 0) -
           syntheticAmbiguity(station, static_cast<uint8_t>(prn), 1);
  };
  return (wide(2, j) - wide(2, r)) - (wide(1, j) - wide(1, r));
}

class WideLane : public ::testing::Test {
 protected:
  void SetUp() override {
    resetConsoleInput();
    elevationMask = 0.0;
    ambMethod = 1;
  }
  void TearDown() override {
    clearSyntheticSurvey();
    for (DataSegment& s : dataSegments) s = DataSegment{};
    ambMethod = 1;
    resetConsoleInput();
  }
  void prepare(int sats, int epochs) {
    sky_ = syntheticSky(sats, kBaseline, epochs);
    installSyntheticSurvey(sky_);
    prepareSatPositions();
    clearTropoDelays();
  }
  DataSegment* segmentOf(int minSats) {
    DataSegment* optimum = nullptr;
    EXPECT_EQ(buildDataSegments(0, minSats, &optimum), 0);
    return optimum;
  }
  // Adds cycles to one band's phase (0 L1, 1 L2) of a satellite at station 2, epochs from..to.
  void offsetPhase(int prn, int band, double cycles, int from = 0, int to = 1 << 30) {
    int k = 0;
    for (EpochRec* e = epochHead2; e; e = e->next, ++k) {
      if (k < from || k > to) continue;
      for (int i = 0; i < e->satCount; ++i) {
        if (e->sats[i].prn != prn) continue;
        (band == 0 ? e->sats[i].l1Phase : e->sats[i].l2Phase) += cycles;
      }
    }
  }
  int run(DataSegment* segment, int manual = 0) {
    return estimateWideLaneIntegers(manual, &segment, integers_, errors_);
  }

  SyntheticSky sky_;
  ConsoleCapture console_;
  double integers_[satIndexCount] = {};
  int32_t errors_[satIndexCount] = {};
};

TEST_F(WideLane, IntegersOfTheSyntheticSurveyAreRecoveredExactlyWithEveryCodePart) {
  prepare(7, 20);
  DataSegment* segment = segmentOf(7);
  ASSERT_NE(segment, nullptr);
  ASSERT_EQ(segment->satCount, 7);
  const int ref = segment->refSat;
  for (int reference : {1, 0}) {
    refBaselineAvailable = reference;
    for (int method : {0, 1, 2}) {
      ambMethod = method;
      ASSERT_EQ(run(segment), 0);
      for (int prn = 1; prn <= 7; ++prn) {
        const int want = prn == ref ? 0 : trueWideLane(ref, prn);
        EXPECT_EQ(integers_[gps(prn)], want) << "method " << method << " sv " << prn;
        EXPECT_EQ(errors_[gps(prn)], 0) << "method " << method << " sv " << prn;
      }
    }
  }
}

// The automatic steps one after the other: the segment of seven satellites over 69 s is accepted
// at once, its integers come out exact, and the results file holds both summaries.
TEST_F(WideLane, AutomaticSegmentChoiceThenIntegersIntoTheResultsFile) {
  prepare(7, 70);
  TempDir dir;
  ASSERT_NE(openTrackedFile(dir.file("results.txt").c_str(), "w", &resultsFile), nullptr);
  DataSegment* segment = nullptr;
  ASSERT_EQ(selectDataSegment(0, &segment), 0);
  ASSERT_EQ(segment, &dataSegments[0]);
  EXPECT_EQ(segment->duration, 69);
  ASSERT_EQ(estimateWideLaneIntegers(0, &segment, integers_, errors_), 0);
  for (int prn = 1; prn <= 7; ++prn) {
    const int want = prn == segment->refSat ? 0 : trueWideLane(segment->refSat, prn);
    EXPECT_EQ(integers_[gps(prn)], want) << prn;
  }
  closeTrackedFile(resultsFile);
  const std::string file = readWholeFile(dir.file("results.txt"));
  EXPECT_EQ(file.find("OPTIMUM DATA SEGMENT SUMMARY:\n\n7 contiguous SVs:  1   2   3   4   5   6   7  "), 0u);
  EXPECT_NE(file.find("Contiguous segment duration:          1 mins     09 secs\n"), std::string::npos);
  EXPECT_NE(file.find("WIDE-LANE INTEGER AMBIGUITY ESTIMATION [3-Observables L2-only]:\n\n"),
            std::string::npos);
  EXPECT_NE(file.find("Residual rms (reference integer resolution): 0.000 cycles\n\n"),
            std::string::npos);
}

// An integer added to one satellite's phase moves its estimate by exactly that integer, L1 up,
// L2 down, a wide-lane slip correction of the fixer down; the reference-baseline integers follow
// the phases, so the errors stay 0.
TEST_F(WideLane, DeliberateIntegerOffsetShiftsTheEstimateByExactlyThatInteger) {
  struct Case {
    const char* name;
    int band;  // 0 L1, 1 L2, 2 slip correction at station 1
    int offset;
    int shift;
  };
  const Case cases[] = {
      {"L1 +3", 0, 3, 3}, {"L1 -5", 0, -5, -5}, {"L2 +2", 1, 2, -2}, {"slip correction +4", 2, 4, -4},
  };
  for (const Case& c : cases) {
    prepare(6, 12);
    DataSegment* segment = segmentOf(6);
    ASSERT_NE(segment, nullptr);
    const int ref = segment->refSat;
    const int moved = ref == 2 ? 3 : 2;
    if (c.band == 2) {
      for (EpochRec* e = epochHead1; e; e = e->next) {
        for (int i = 0; i < e->satCount; ++i) {
          if (e->sats[i].prn == moved) e->sats[i].wideLaneSlipCorrection = c.offset;
        }
      }
    } else {
      offsetPhase(moved, c.band, c.offset);
    }
    ASSERT_EQ(run(segment), 0) << c.name;
    for (int prn = 1; prn <= 6; ++prn) {
      const int want = prn == ref ? 0 : trueWideLane(ref, prn) + (prn == moved ? c.shift : 0);
      EXPECT_EQ(integers_[gps(prn)], want) << c.name << " sv " << prn;
      EXPECT_EQ(errors_[gps(prn)], 0) << c.name;
    }
  }
}

// A hand-made segment: epochs 12 to 19, extended back to 0, satellite 1 its reference.
// Satellite 4 slips by 2 cycles at the segment's start: its mean starts again there, so the
// twelve epochs before count for nothing. Satellite 5 slips by 3 cycles inside the segment: it is
// left out from then on, so the four epochs after count for nothing.
TEST_F(WideLane, SlipsRestartTheMeanUpToTheStartAndTakeTheSatelliteOutAfter) {
  prepare(7, 20);
  markSlip(4, 12);
  offsetPhase(4, 0, 2, 12);
  markSlip(5, 15);
  offsetPhase(5, 0, 3, 15);
  DataSegment& s = dataSegments[0];
  s.start1 = epochAt(1, 12);
  s.start2 = epochAt(2, 12);
  s.end1 = s.extendedEnd1 = epochTail1;
  s.end2 = s.extendedEnd2 = epochTail2;
  s.extendedStart1 = epochHead1;
  s.extendedStart2 = epochHead2;
  for (int prn = 1; prn <= 7; ++prn) s.present[gps(prn)] = 1;
  s.satCount = 7;
  s.refSat = 1;
  s.refIndex = gps(1);
  ASSERT_EQ(run(&s), 0);
  for (int prn = 2; prn <= 7; ++prn) {
    EXPECT_EQ(integers_[gps(prn)], trueWideLane(1, prn) + (prn == 4 ? 2 : 0)) << prn;
    EXPECT_EQ(errors_[gps(prn)], 0) << prn;
  }
}

// The newest value enters the mean with weight 1/(count + 1), never below 1/10000.
TEST_F(WideLane, RunningMeanWeightIsCappedAtTenThousandEpochs) {
  prepare(3, 1);
  ASSERT_EQ(firstCommonEpoch(), 0);
  EpochPairs pairs;
  uint32_t pending[satIndexCount] = {};
  pairs.select(pending, 2, -1);
  ASSERT_EQ(pairs.good, 3u);
  const int j = satIndexOf(pairs.good1[1]->system, pairs.good1[1]->prn);
  const double x = wideLaneObservable(pairs.good1[0], pairs.good1[1], pairs.good2[0], pairs.good2[1]);
  struct Case {
    int32_t count;
    double weight;
  };
  const Case cases[] = {{0, 1.0}, {1, 0.5}, {9998, 1.0 / 9999}, {9999, 1.0 / 10000},
                        {10000, 1.0 / 10000}, {2000000, 1.0 / 10000}};
  for (const Case& c : cases) {
    double means[satIndexCount] = {}, latest[satIndexCount] = {};
    int32_t counts[satIndexCount] = {};
    means[j] = x + 100.0;
    counts[j] = c.count;
    averageWideLane(pairs.good1, pairs.good2, 1, means, latest, counts);
    EXPECT_NEAR(means[j], x + 100.0 * (1.0 - c.weight), 1e-9) << c.count;
    EXPECT_EQ(latest[j], x);
    EXPECT_EQ(counts[j], c.count + 1);
  }
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> fieldsOf(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  for (std::string f; in >> f;) fields.push_back(f);
  return fields;
}

// The integer-estimate file: the header, then per epoch the time and 32 columns of
// (latest - reference integer) x 10000. Satellite 5 is off at epoch 4; at epoch 6 one of the
// others reads 0.12341 cycles above its integer.
TEST_F(WideLane, VantorFileHoldsTheEpochByEpochErrors) {
  prepare(6, 10);
  dropSatellite(5, 4, 4);
  DataSegment* segment = segmentOf(5);
  ASSERT_NE(segment, nullptr);
  const int ref = segment->refSat;
  const int moved = ref == 2 ? 3 : 2;
  offsetPhase(moved, 0, 0.12341, 6, 6);
  TempDir dir;
  ScopedChdir here(dir.path());
  console_.setKeys("y\r0\r ");
  ASSERT_EQ(run(segment, 1), 0);
  const std::vector<std::string> lines = linesOf(readWholeFile(dir.file("integerEstimateWL.qz")));
  ASSERT_EQ(lines.size(), 12u + 10u);
  for (int k = 0; k < 12; ++k) EXPECT_EQ(lines[k][0], '%') << k;
  EXPECT_EQ(lines[2], "%'3-observable L2'     'Frequency or lane type'");
  EXPECT_EQ(lines[4], "%" + std::to_string(ref) + "     'Base SV (NaN = not available)'");
  for (int k = 0; k < 10; ++k) {
    const std::vector<std::string> f = fieldsOf(lines[12 + k]);
    ASSERT_EQ(f.size(), 33u) << k;
    EXPECT_EQ(f[0], std::to_string(static_cast<long>(sky_.startMs / 1000) + k));
    for (int prn = 1; prn <= 32; ++prn) {
      std::string want = prn <= 6 ? "0" : "NA";
      if (prn == 5 && k == 4) want = "NA";
      if (prn == moved && k == 6) want = "1234";
      EXPECT_EQ(f[prn], want) << "epoch " << k << " sv " << prn;
    }
  }
  EXPECT_EQ(trackedFileCount(), 0u);
}

TEST_F(WideLane, ManualQuestionsAndTooFewSatellites) {
  struct Case {
    const char* name;
    int sats;
    std::string keys;
    int result;
    const char* text;
  };
  const Case cases[] = {
      {"ESC at the file question", 6, "\x1b", 1, "Output integer estimation errors to Vantor? [y/n] "},
      {"ESC at the segment", 6, "n\r\x1b", 1, " [1 to 10, or 0 for optimum segment]: "},
      {"continue", 6, "n\r0\r ", 0, "<press any key to continue or ESC to exit>"},
      {"ESC at the end", 6, "n\r0\r\x1b", 1, "FAST WIDE-LANE INTEGER AMBIGUITY ESTIMATION"},
      {"three satellites", 3, "n\r0\r ", 1,
       "PROCESSING CANNOT CONTINUE WITH ONLY 3 CONTIGUOUS SVs\n\n<press any key to exit>"},
  };
  for (const Case& c : cases) {
    prepare(c.sats, 6);
    DataSegment* segment = segmentOf(c.sats);
    console_.clear();
    console_.setKeys(c.keys);
    resetConsoleInput();
    EXPECT_EQ(run(segment, 1), c.result) << c.name;
    EXPECT_NE(console_.output().find(c.text), std::string::npos) << c.name << console_.output();
    EXPECT_EQ(trackedFileCount(), 0u) << c.name;
  }
}

// A segment number that names no used slot takes slot 1; 0 keeps the given segment.
TEST_F(WideLane, SegmentNumberChoosesTheSlot) {
  prepare(6, 8);
  dropSatellite(6, 4, 4);
  segmentOf(6);  // slots 1 (epochs 0-3) and 2 (epochs 5-7)
  ASSERT_NE(dataSegments[1].start1, nullptr);
  struct Case {
    std::string keys;
    DataSegment* given;
    DataSegment* chosen;
  };
  const Case cases[] = {
      {"n\r2\r ", &dataSegments[0], &dataSegments[1]},
      {"n\r0\r ", &dataSegments[1], &dataSegments[1]},
      {"n\r7\r ", &dataSegments[1], &dataSegments[0]},
      {"n\r11\r ", &dataSegments[1], &dataSegments[0]},
  };
  for (const Case& c : cases) {
    console_.setKeys(c.keys);
    DataSegment* segment = c.given;
    estimateWideLaneIntegers(1, &segment, integers_, errors_);
    EXPECT_EQ(segment, c.chosen) << c.keys;
  }
}

}  // namespace
