/*
 * Checks, character by character, the text chart that showTrackingHistory prints of which
 * satellites were tracked when. A test installs a made-up survey in the global epoch lists, edits
 * it with slips or fills a segment slot, queues the keys the call will read, and then compares the
 * captured console text. The epoch lists, the segment slots and the console input are shared
 * between tests, so the fixture resets them around each one. Keys must be queued before the call,
 * which reads them while it runs.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "h/sat_index.h"
#include "platform/console.h"
#include "processor/front/run_options.h"
#include "processor/processing/data_segments.h"
#include "processor/processing/tracking_history.h"
#include "processor/survey/epoch_store.h"
#include "tests/support/console_capture.h"
#include "tests/support/tracking_fixtures.h"

namespace {

const std::string kTracked = "\xE2\x96\xAC";  // the chart byte 0x16 as the console draws it

// Counts copies, not bytes: kTracked is three bytes long but fills one chart column. A count of 0
// or less gives an empty string.
std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int k = 0; k < n; ++k) out += s;
  return out;
}

class TrackingChart : public ::testing::Test {
 protected:
  void SetUp() override {
    elevationMask = 0.0;
    resetConsoleInput();
  }
  void TearDown() override {
    freeEpochLists();
    // The slots hold pointers into the epoch lists just freed, so they are emptied before another
    // test can follow them.
    for (DataSegment& s : dataSegments) s = DataSegment{};
    resetConsoleInput();
  }
  // The lines of the output from the chart's title on.
  std::string chart() const {
    const std::string& out = console_.output();
    const size_t at = out.find("     SURVEY DATA AVAILABLE");
    // With no title printed this returns an empty string, so the comparison fails normally; substr
    // at npos would throw instead.
    return at == std::string::npos ? "" : out.substr(at);
  }
  ConsoleCapture console_;
};

// Rows in order of first appearance: the highest satellite (3) is every epoch's reference.
TEST_F(TrackingChart, CompleteDataSetFromTheMenu) {
  installTrackingSurvey(3, evenTimes(5));
  // Epoch indices count from 0, so this slip is the "!" in the third column of satellite 2's row.
  markSlip(2, 2);
  console_.setKeys("0\r ");
  showTrackingHistory(nullptr, 2);
  EXPECT_EQ(chart(),
            "     SURVEY DATA AVAILABLE FOR WIDE-LANE PROCESSING     [COMPLETE DATA SET]\n"
            "\n"
            "\n"
            "Start time:     345600 secs             Contiguous duration:   0 mins  04 secs\n"
            "End time:       345604 secs             Display data interval:  1.0 secs\n"
            "Contiguous SVs:                         Epoch interval:           1 secs\n"
            "\n"
            "SV\n"
            " 3 " + repeat(kTracked, 5) + "\n"
            " 1 " + repeat(kTracked, 5) + "\n"
            " 2 " + repeat(kTracked, 2) + "!" + repeat(kTracked, 2) + "\n");
  EXPECT_TRUE(consoleInputEnded() == false);  // the closing key was read, nothing more
}

// A segment's chart shows its extended span, the segment between '[' and ']', and '*' at the
// reference satellite.
TEST_F(TrackingChart, ExtendedSegmentView) {
  installTrackingSurvey(3, evenTimes(10));
  DataSegment& s = dataSegments[0];
  s.start1 = epochAt(1, 3);
  s.start2 = epochAt(2, 3);
  s.end1 = epochAt(1, 6);
  s.end2 = epochAt(2, 6);
  s.extendedStart1 = epochHead1;
  s.extendedStart2 = epochHead2;
  s.extendedEnd1 = epochTail1;
  s.extendedEnd2 = epochTail2;
  // Differs on purpose from the extended span: the chart's 09 secs comes from epochs 0 to 9, not
  // from this 3.
  s.duration = 3;
  for (int prn = 1; prn <= 3; ++prn) s.present[satIndexOf(satSystemGps, prn)] = 1;
  s.refSat = 2;
  s.refIndex = satIndexOf(satSystemGps, 2);
  s.minCommonEpochs = 8;
  s.avgCommonEpochs = 9;
  showTrackingHistory(&s, 2);
  // Ten epochs give ten columns: 0 to 2, "[" at 3, 4 and 5, "]" at 6, then 7 to 9.
  const std::string cells = repeat(kTracked, 3) + "[" + repeat(kTracked, 2) + "]" + repeat(kTracked, 3);
  EXPECT_EQ(chart(),
            "     SURVEY DATA AVAILABLE FOR WIDE-LANE PROCESSING     [DATA SEGMENT 1]\n"
            "\n"
            "\n"
            "Start time:     345600 secs             Contiguous duration:   0 mins  09 secs\n"
            "End time:       345609 secs             Display data interval:  1.0 secs\n"
            "Contiguous SVs: 1 2 3                   Epoch interval:           1 secs\n"
            "                                        Min/Av ambiguity epochs: 8  9\n"
            "SV\n"
            " 3 " + cells + "\n"
            " 1 " + cells + "\n"
            " 2*" + cells + "\n");
}

// A span of 0 (one common epoch), a sub-second span and more epochs than columns: the chart
// draws one column per epoch at the most and never more than 77.
TEST_F(TrackingChart, ColumnsOfShortAndLongSpans) {
  struct Case {
    const char* name;
    std::vector<double> times;
    std::string row;  // of satellite 1
  };
  const Case cases[] = {
      {"one epoch", evenTimes(1), repeat(kTracked, 1)},
      {"200 ms", evenTimes(2, 345600000.0, 200.0), repeat(kTracked, 2)},
      {"100 epochs, slips at 1 and 2 in one column", evenTimes(100),
       kTracked + "2" + repeat(kTracked, 75)},
  };
  for (const Case& c : cases) {
    installTrackingSurvey(2, c.times);
    if (c.times.size() > 2) {
      markSlip(1, 1);
      markSlip(1, 2);
    }
    // chart() starts at the first title it finds, so output left from the previous case would be
    // checked again.
    console_.clear();
    console_.setKeys("0\r ");
    showTrackingHistory(nullptr, 2);
    // The line breaks on both sides pin the row's full length, so one column too many fails too.
    EXPECT_NE(chart().find("\n 1 " + c.row + "\n"), std::string::npos) << c.name << chart();
  }
}

TEST_F(TrackingChart, NoSurveyOrNoCommonEpoch) {
  showTrackingHistory(nullptr, 2);
  EXPECT_EQ(console_.output(), "SURVEY DATA HAS NOT BEEN LOADED\n\n<press any key to exit>");
  installTrackingSurvey(2, evenTimes(3));
  // Epochs stay a whole second apart, so moving station 2 by 250 ms leaves no pair with equal
  // times.
  for (EpochRec* e = epochHead2; e; e = e->next) e->time += 250.0;
  console_.clear();
  console_.setKeys("0\r ");
  showTrackingHistory(nullptr, 0);
  EXPECT_NE(console_.output().find("UNABLE TO FIND SYNCHRONIZED EPOCH PAIR\n\n<press any key to exit>"),
            std::string::npos);
}

}  // namespace
