#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "h/sat_index.h"
#include "platform/console.h"
#include "processor/front/run_options.h"
#include "processor/processing/data_segments.h"
#include "processor/survey/epoch_store.h"
#include "tests/support/console_capture.h"
#include "tests/support/tracking_fixtures.h"

namespace {

constexpr double kStartMs = 345600000.0;

double secondsAfterStart(const EpochRec* e) { return e ? (e->time - kStartMs) / 1000.0 : -1.0; }

int gps(int prn) { return satIndexOf(satSystemGps, static_cast<unsigned>(prn)); }

struct SlotView {
  double start, end, extendedStart, extendedEnd;
  int duration, satCount, refSat, minimum, average;
};

SlotView viewOf(const DataSegment& s) {
  return {secondsAfterStart(s.start1), secondsAfterStart(s.end1),
          secondsAfterStart(s.extendedStart1), secondsAfterStart(s.extendedEnd1),
          s.duration, s.satCount, s.refSat, s.minCommonEpochs, s.avgCommonEpochs};
}

void expectSlot(const DataSegment& s, const SlotView& want) {
  const SlotView got = viewOf(s);
  EXPECT_EQ(got.start, want.start);
  EXPECT_EQ(got.end, want.end);
  EXPECT_EQ(got.extendedStart, want.extendedStart);
  EXPECT_EQ(got.extendedEnd, want.extendedEnd);
  EXPECT_EQ(got.duration, want.duration);
  EXPECT_EQ(got.satCount, want.satCount);
  EXPECT_EQ(got.refSat, want.refSat);
  EXPECT_EQ(got.minimum, want.minimum);
  EXPECT_EQ(got.average, want.average);
  EXPECT_EQ(s.start1->time, s.start2->time);
  EXPECT_EQ(s.end1->time, s.end2->time);
}

std::vector<double> slotStarts() {
  std::vector<double> starts;
  for (const DataSegment& s : dataSegments) {
    if (s.start1) starts.push_back(secondsAfterStart(s.start1));
  }
  return starts;
}

class Segments : public ::testing::Test {
 protected:
  void SetUp() override {
    elevationMask = 0.0;
    resetConsoleInput();
  }
  void TearDown() override {
    resetConsoleInput();
    freeEpochLists();
    for (DataSegment& s : dataSegments) s = DataSegment{};
  }
  ConsoleCapture console_;
};

// Satellite 3 leaves for epochs 8 to 11 and comes back with a slip at 12: the segment of seven
// ends before it leaves and a new one starts where it is back. Counts of common epochs, by hand:
// the other satellites share the 20 epochs of the extended span, satellite 3 shares 8 of them.
TEST_F(Segments, SatelliteDroppingOutSplitsTheSegmentAtExactEpochs) {
  installTrackingSurvey(7, evenTimes(20));
  dropSatellite(3, 8, 11);
  markSlip(3, 12);
  DataSegment* optimum = nullptr;
  ASSERT_EQ(buildDataSegments(0, 7, &optimum), 0);
  ASSERT_EQ(slotStarts(), (std::vector<double>{0, 12}));
  expectSlot(dataSegments[0], {0, 7, 0, 19, 7, 7, 1, 8, 18});
  expectSlot(dataSegments[1], {12, 19, 0, 19, 7, 7, 1, 8, 18});
  for (int prn = 1; prn <= 7; ++prn) {
    EXPECT_TRUE(dataSegments[0].present[gps(prn)]) << prn;
    EXPECT_TRUE(dataSegments[1].present[gps(prn)]) << prn;
  }
  EXPECT_EQ(optimum, &dataSegments[0]);  // equal statistics: the first one stays
  EXPECT_EQ(dataSegments[0].refIndex, gps(1));
}

// A slip inside a segment takes the satellite out and is remembered. When the segment ends (here
// satellite 5 leaves and only three of the four are left) the scan resumes at the slip, where a
// segment starts again with the slipped satellite; satellite 5 leaves that one too when it goes.
// A slip that leaves fewer than N ends the segment at once.
TEST_F(Segments, SlipInsideSegmentEndsItAndScanResumesAtTheSlip) {
  installTrackingSurvey(5, evenTimes(12));
  markSlip(2, 5);
  dropSatellite(5, 9, 11);
  DataSegment* optimum = nullptr;
  ASSERT_EQ(buildDataSegments(0, 4, &optimum), 0);
  ASSERT_EQ(slotStarts(), (std::vector<double>{0, 5}));
  EXPECT_EQ(secondsAfterStart(dataSegments[0].end1), 8.0);
  EXPECT_FALSE(dataSegments[0].present[gps(2)]);
  EXPECT_EQ(dataSegments[0].satCount, 4);
  EXPECT_EQ(secondsAfterStart(dataSegments[1].end1), 11.0);
  EXPECT_TRUE(dataSegments[1].present[gps(2)]);
  EXPECT_FALSE(dataSegments[1].present[gps(5)]);
  EXPECT_EQ(dataSegments[1].satCount, 4);

  ASSERT_EQ(buildDataSegments(0, 5, &optimum), 0);
  EXPECT_EQ(slotStarts(), (std::vector<double>{0, 5}));
  EXPECT_EQ(secondsAfterStart(dataSegments[0].end1), 4.0);
  EXPECT_EQ(secondsAfterStart(dataSegments[1].end1), 8.0);
}

SatObs* recordOf(EpochRec* epoch, int index) {
  for (int k = 0; k < epoch->satCount; ++k) {
    if (satIndexOf(epoch->sats[k].system, epoch->sats[k].prn) == index) return &epoch->sats[k];
  }
  return nullptr;
}

// Whether the satellite is tracked at both stations at every epoch of the segment's span: its
// records there, L1 and L2 tracked, no slip after the start epoch; epochs the slip fixer bridged
// count as tracked.
bool trackedOverSpan(const DataSegment& s, int index) {
  for (EpochRec *e1 = s.start1, *e2 = s.start2;; e1 = e1->next, e2 = e2->next) {
    const SatObs* a = recordOf(e1, index);
    const SatObs* b = recordOf(e2, index);
    const bool bridged = a && (a->fixFlags & 0x01);
    const bool slipped = a && b && e1 != s.start1 && ((a->flags | b->flags) & 0x06);
    const bool tracked = a && b && (a->flags & b->flags & 0x71) == 0x71 && !slipped;
    if (!bridged && !tracked) return false;
    if (e1 == s.end1) return true;
  }
}

// Satellite 8 of eight leaves a segment of N = 7 in the ways a setting satellite does; the
// segment goes on with the seven that stay, and each stored segment holds only satellites
// tracked over its whole span. A gap the slip fixer bridged keeps the satellite.
TEST_F(Segments, SegmentHoldsOnlySatellitesTrackedOverItsWholeSpan) {
  struct Case {
    const char* name;
    void (*edit)();
    std::vector<double> starts;
    bool eightInFirst;
  };
  const Case cases[] = {
      {"it sets", [] { dropSatellite(8, 12, 19); }, {0}, false},
      {"its L2 goes first", [] { dropL2(8, 9, 11); dropSatellite(8, 12, 19); }, {0}, false},
      {"loss of lock while its L2 is gone",
       [] { dropL2(8, 9, 11); markSlip(8, 11); dropSatellite(8, 12, 19); }, {0}, false},
      // The slip is remembered: the scan comes back to it once the data end.
      {"loss of lock in its last epoch", [] { markSlip(8, 11); dropSatellite(8, 12, 19); },
       {0, 11}, false},
      {"a bridged gap", [] { markBridged(8, 5, 6); }, {0}, true},
  };
  for (const Case& c : cases) {
    installTrackingSurvey(8, evenTimes(20));
    c.edit();
    DataSegment* optimum = nullptr;
    ASSERT_EQ(buildDataSegments(0, 7, &optimum), 0) << c.name;
    EXPECT_EQ(slotStarts(), c.starts) << c.name;
    EXPECT_EQ(secondsAfterStart(dataSegments[0].end1), 19.0) << c.name;
    EXPECT_EQ(dataSegments[0].satCount, c.eightInFirst ? 8 : 7) << c.name;
    EXPECT_EQ(dataSegments[0].present[gps(8)] != 0, c.eightInFirst) << c.name;
    for (const DataSegment& s : dataSegments) {
      for (int index = 1; s.start1 && index < satIndexCount; ++index) {
        if (!s.present[index]) continue;
        EXPECT_TRUE(trackedOverSpan(s, index)) << c.name << " " << index;
      }
    }
  }
}

// A satellite that rises inside the data: the segment open at the end of the data ends there
// like any other, and the scan resumes where the new satellite came in, so that it gets a
// segment of its own.
TEST_F(Segments, RisingSatelliteGetsASegmentFromWhereItRises) {
  installTrackingSurvey(8, evenTimes(20));
  dropSatellite(8, 0, 7);
  DataSegment* optimum = nullptr;
  ASSERT_EQ(buildDataSegments(0, 7, &optimum), 0);
  ASSERT_EQ(slotStarts(), (std::vector<double>{0, 8}));
  EXPECT_EQ(dataSegments[0].satCount, 7);
  EXPECT_EQ(dataSegments[1].satCount, 8);
  EXPECT_TRUE(dataSegments[1].present[gps(8)]);
  EXPECT_EQ(secondsAfterStart(dataSegments[1].end1), 19.0);

  ASSERT_EQ(buildDataSegments(0, 8, &optimum), 0);
  EXPECT_EQ(slotStarts(), (std::vector<double>{8}));
}

// Segments of the given lengths in epochs, one epoch without satellite 1 between them.
void installSegmentsOfLengths(const std::vector<int>& lengths) {
  int epochs = -1;
  for (int n : lengths) epochs += n + 1;
  installTrackingSurvey(7, evenTimes(epochs));
  int k = 0;
  for (size_t i = 0; i + 1 < lengths.size(); ++i) {
    k += lengths[i];
    dropSatellite(1, k, k);
    ++k;
  }
}

std::vector<int> slotDurations() {
  std::vector<int> d;
  for (const DataSegment& s : dataSegments) d.push_back(s.start1 ? s.duration : -1);
  return d;
}

TEST_F(Segments, LaterSegmentsReplaceTheShortestStoredOnlyWhenLonger) {
  struct Case {
    const char* name;
    std::vector<int> extra;  // lengths after the first ten
    std::vector<int> durations;
  };
  const std::vector<int> first = {6, 4, 7, 4, 8, 6, 9, 5, 6, 7};  // durations 5 3 6 3 7 5 8 4 5 6
  const Case cases[] = {
      {"ten fill the slots", {}, {5, 3, 6, 3, 7, 5, 8, 4, 5, 6}},
      {"equal to the shortest is dropped", {4}, {5, 3, 6, 3, 7, 5, 8, 4, 5, 6}},
      {"longer replaces the last shortest", {5}, {5, 3, 6, 4, 7, 5, 8, 4, 5, 6}},
      {"then the next shortest", {5, 6}, {5, 5, 6, 4, 7, 5, 8, 4, 5, 6}},
  };
  for (const Case& c : cases) {
    std::vector<int> lengths = first;
    lengths.insert(lengths.end(), c.extra.begin(), c.extra.end());
    installSegmentsOfLengths(lengths);
    DataSegment* optimum = nullptr;
    ASSERT_EQ(buildDataSegments(0, 7, &optimum), 0) << c.name;
    EXPECT_EQ(slotDurations(), c.durations) << c.name;
  }
}

TEST_F(Segments, AutomaticChoiceRules) {
  struct Case {
    const char* name;
    int minSats;
    int duration, minimum;
    bool accepted;
  };
  const Case accepted[] = {
      {"7 SVs, 60 s, 60 epochs", 7, 60, 60, true},
      {"7 SVs, 59 s", 7, 59, 60, false},
      {"7 SVs, 59 epochs", 7, 60, 59, false},
      {"6 SVs, 180 s, 60 epochs", 6, 180, 60, true},
      {"6 SVs, 179 s", 6, 179, 600, false},
  };
  for (const Case& c : accepted) {
    DataSegment s{};
    s.duration = c.duration;
    s.minCommonEpochs = c.minimum;
    EXPECT_EQ(segmentAcceptedAt(c.minSats, s), c.accepted) << c.name;
  }
  struct FallbackCase {
    const char* name;
    int duration, minimum;
    int fallbackMinimum;  // -1: none
    bool replaced;
  };
  const FallbackCase fallbacks[] = {
      {"479 s, 59 against 59", 479, 59, 59, true},
      {"479 s, 59 against 58", 479, 59, 58, false},
      {"480 s", 480, 59, 59, false},
      {"60 epochs", 479, 60, 61, false},
      {"no fallback", 10, 1, -1, false},
  };
  for (const FallbackCase& c : fallbacks) {
    DataSegment s{}, fallback{};
    s.duration = c.duration;
    s.minCommonEpochs = c.minimum;
    fallback.minCommonEpochs = c.fallbackMinimum;
    EXPECT_EQ(fallbackReplaces(s, c.fallbackMinimum < 0 ? nullptr : &fallback), c.replaced)
        << c.name;
  }
}

TEST_F(Segments, OptimumPrefersLongSegmentsWithSixtyCommonEpochsThenTheLargestMinimum) {
  struct Slot {
    int minimum, average, duration;
  };
  struct Case {
    const char* name;
    std::vector<Slot> slots;
    int optimum;
  };
  const Case cases[] = {
      {"both with 60: the longer", {{61, 61, 100}, {70, 70, 200}}, 1},
      {"with 60 found: other durations are passed over", {{70, 70, 200}, {90, 90, 100}}, 0},
      {"with 60 found: same duration, larger minimum", {{70, 70, 200}, {90, 90, 200}}, 1},
      {"below 60: larger minimum", {{30, 50, 500}, {40, 10, 5}}, 1},
      {"below 60: equal minimum, larger average", {{30, 40, 9}, {30, 50, 9}, {30, 45, 9}}, 1},
      {"60 beats a longer one below 60", {{30, 30, 500}, {60, 60, 10}}, 1},
      {"no positive minimum: the first slot", {{0, 0, 50}, {0, 0, 80}}, 0},
  };
  for (const Case& c : cases) {
    for (DataSegment& slot : dataSegments) slot = DataSegment{};
    EpochRec epoch{};
    for (size_t k = 0; k < c.slots.size(); ++k) {
      dataSegments[k].start1 = &epoch;
      dataSegments[k].minCommonEpochs = c.slots[k].minimum;
      dataSegments[k].avgCommonEpochs = c.slots[k].average;
      dataSegments[k].duration = c.slots[k].duration;
    }
    DataSegment* optimum = nullptr;
    chooseOptimumSegment(&optimum);
    EXPECT_EQ(optimum, &dataSegments[c.optimum]) << c.name;
  }
  for (DataSegment& slot : dataSegments) slot = DataSegment{};
}

// Sixty epochs over 60 s (the epoch at 30 s is missing): 60 s and 60 common epochs.
TEST_F(Segments, AutomaticSelectionAcceptsOrFallsBackOrFindsNone) {
  std::vector<double> times = evenTimes(61);
  times.erase(times.begin() + 30);
  struct Case {
    int sats;
    int result;
    const char* text;
  };
  const Case cases[] = {
      {7, 0, "Optimum contiguous segment duration [7 SVs]:       60       secs\n"
             "Minimum/average integer ambiguity averaging time:  60 /  60 epochs"},
      {6, 0, "Optimum contiguous segment duration [6 SVs]:       60       secs\n"},
      {4, 2, "NO DATA SEGMENTS AVAILABLE WITH >= 5 CONTIGUOUS SVS<press any key to exit>"},
  };
  for (const Case& c : cases) {
    installTrackingSurvey(c.sats, times);
    console_.clear();
    DataSegment* chosen = nullptr;
    EXPECT_EQ(selectDataSegment(0, &chosen), c.result) << c.sats;
    EXPECT_NE(console_.output().find(c.text), std::string::npos) << console_.output();
    if (c.result == 0) {
      EXPECT_EQ(chosen, &dataSegments[0]);
    }
  }
}

TEST_F(Segments, ManualSelectionAsksForTheCountAndEndsAtEsc) {
  installTrackingSurvey(5, evenTimes(10));
  struct Case {
    const char* name;
    std::string keys;
    int result;
  };
  const Case cases[] = {
      {"ESC at the count", "\x1b", 1},
      {"found, then keys through the chart", "5\r  ", 0},
      {"ESC after the table", "5\r\x1b", 1},
      {"too many, then ESC at the retry", "6\r\x1b", 1},
      {"below 1 retries; input ends", "0\r", 1},
  };
  for (const Case& c : cases) {
    console_.setKeys(c.keys);
    resetConsoleInput();
    DataSegment* chosen = nullptr;
    EXPECT_EQ(selectDataSegment(1, &chosen), c.result) << c.name;
    if (c.result == 0) {
      EXPECT_EQ(chosen, &dataSegments[0]) << c.name;
    }
  }
}

TEST_F(Segments, SingleSatelliteOptimumStopsTheManualChoice) {
  installTrackingSurvey(1, evenTimes(5));
  console_.setKeys("1\r  ");
  DataSegment* chosen = nullptr;
  EXPECT_EQ(selectDataSegment(1, &chosen), 1);
  EXPECT_NE(console_.output().find("PROCESSING CANNOT CONTINUE WITH ONLY 1 CONTIGUOUS SV\n\n"
                                   "<press any key to exit>"),
            std::string::npos);
}

TEST_F(Segments, NoCommonEpochIsReported) {
  installTrackingSurvey(7, evenTimes(3));
  for (EpochRec* e = epochHead2; e; e = e->next) e->time += 500.0;
  DataSegment* chosen = nullptr;
  EXPECT_EQ(buildDataSegments(0, 7, &chosen), 1);
  EXPECT_NE(console_.output().find("UNABLE TO FIND SYNCHRONIZED EPOCH PAIR"), std::string::npos);
}

// Satellites of other systems with the same numbers keep separate presence flags.
TEST_F(Segments, SameNumberInAnotherSystemIsAnotherSatellite) {
  installTrackingSurvey(5, evenTimes(6));
  for (EpochRec* head : {epochHead1, epochHead2}) {
    for (EpochRec* e = head; e; e = e->next) {
      e->sats[e->satCount] = e->sats[0];
      e->sats[e->satCount++].system = satSystemGalileo;  // Galileo 1 beside GPS 1
    }
  }
  dropSatellite(1, 3, 5);  // takes GPS 1 (the first entry) out of the later epochs
  DataSegment* optimum = nullptr;
  ASSERT_EQ(buildDataSegments(0, 6, &optimum), 0);
  EXPECT_EQ(secondsAfterStart(dataSegments[0].end1), 2.0);
  EXPECT_EQ(dataSegments[0].satCount, 6);
  EXPECT_TRUE(dataSegments[0].present[satIndexOf(satSystemGalileo, 1)]);
  EXPECT_TRUE(dataSegments[0].present[gps(1)]);
}

}  // namespace
