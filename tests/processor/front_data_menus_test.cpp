/*
 * Drives the operator's survey tools with typed keys on two small synthetic epoch lists, then
 * checks the console text and the records left behind. The fixture fills the global lists of both
 * stations; a ConsoleCapture supplies the keys and collects the output. Answers are consumed in
 * prompt order, so one key too many or too few shifts all that follow. The last two tests need no
 * survey: one checks the refusal without data, the other changes the global processing options and
 * puts them back.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "processor/front/data_menus.h"
#include "processor/front/main_menu.h"
#include "processor/front/processing_options.h"
#include "processor/survey/epoch_store.h"
#include "tests/support/console_capture.h"

namespace {

// Both stations at the same times (seconds), each epoch with satellites 5 and 7.
class TwoStations : public ::testing::Test {
 protected:
  void SetUp() override { build(0.0); }
  // Both lists are freed first, since append sets a head only when it is null. Eleven epochs 100 s
  // apart follow: build(0.0) covers 0 to 1000 s, build(100.0) covers 100 to 1100 s.
  void build(double firstSeconds) {
    freeEpochLists();
    for (int s = 0; s <= 10; ++s) {
      append(epochHead1, epochTail1, firstSeconds + s * 100.0);
      append(epochHead2, epochTail2, firstSeconds + s * 100.0);
    }
  }
  void TearDown() override { freeEpochLists(); }

  static void append(EpochRec*& head, EpochRec*& tail, double seconds) {
    tail = epochListOp(tail, 0);
    if (!head) head = tail;
    // Records hold milliseconds while the menus take seconds: 200 s is stored as 200000.
    tail->time = seconds * 1000.0;
    tail->satCount = 2;
    for (int k = 0; k < 2; ++k) {
      tail->sats[k].tableIndex = k == 0 ? 5 : 7;
      tail->sats[k].prn = tail->sats[k].tableIndex;
      tail->sats[k].flags = obsL2Present | obsL1PhaseValid | obsL2Valid;
    }
  }

  // Follows the links from the given head to the end of the list, whatever span is currently
  // chosen, and returns the enabled epochs in seconds.
  static std::vector<double> enabledTimes(EpochRec* full) {
    std::vector<double> times;
    for (EpochRec* rec = full; rec; rec = rec->next)
      if (rec->enabled) times.push_back(rec->time / 1000.0);
    return times;
  }

  // Narrowing moves epochHead1 to the first chosen epoch, so once savedHead1 is set the full list
  // must be walked from there.
  EpochRec* fullHead1() const { return savedHead1 ? savedHead1 : epochHead1; }
};

}  // namespace

// The first span leaves only the epoch at 1000 s. The second, 150 to 300 s, lies wholly outside it
// and still finds 200 and 300 s, which works only if the search begins at the saved full list.
TEST_F(TwoStations, NarrowingStartsAgainFromTheFullSpan) {
  {
    ConsoleCapture console("1000\r2000\r ");
    modifyStartStopTimes();
    EXPECT_NE(console.output().find("START AND STOP TIMES UPDATED"), std::string::npos);
  }
  EXPECT_EQ(enabledTimes(fullHead1()), (std::vector<double>{1000}));
  ConsoleCapture second("150\r300\r ");
  modifyStartStopTimes();
  EXPECT_EQ(enabledTimes(fullHead1()), (std::vector<double>{200, 300}));
  EXPECT_EQ(epochHead1->time, 200000.0);
  EXPECT_EQ(epochTail2->time, 300000.0);
  // A start and stop of 0 mean the ends of the data, so all eleven epochs are enabled again.
  ConsoleCapture restore("0\r0\r ");
  modifyStartStopTimes();
  EXPECT_EQ(enabledTimes(fullHead1()).size(), 11u);
}

TEST_F(TwoStations, StopBeforeStartAsksAgainAndMissingTimesKeepTheFullSpan) {
  build(100.0);
  // The stop of 200 before the start of 500 is refused, the space answers the pause, and the
  // second try gives 0 and 50. With data from 100 s on, no epoch lies at or before 50 s.
  ConsoleCapture console("500\r200\r 0\r50\r ");
  modifyStartStopTimes();
  EXPECT_NE(console.output().find("STOP TIME MUST BE > START TIME"), std::string::npos);
  EXPECT_NE(console.output().find("UNABLE TO FIND STOP TIME"), std::string::npos);
  EXPECT_EQ(enabledTimes(fullHead1()).size(), 11u);
  EXPECT_EQ(epochHead1, savedHead1);

  ConsoleCapture late("5000\r0\r ");
  modifyStartStopTimes();
  EXPECT_NE(late.output().find("UNABLE TO FIND START TIME"), std::string::npos);
  EXPECT_EQ(enabledTimes(fullHead1()).size(), 11u);
}

TEST_F(TwoStations, DeletingL2OfOneSatelliteMarksASlipWhereTheDataResume) {
  // The answers are start, stop, satellite, n to keep L1 and y to delete L2.
  ConsoleCapture console("100\r200\r5\rn\ry\r ");
  deleteSurveyData();
  EXPECT_NE(console.output().find("DATA DELETION COMPLETE FOR SV 5"), std::string::npos);
  const uint8_t full = obsL2Present | obsL1PhaseValid | obsL2Valid;
  for (EpochRec* rec = epochHead1; rec; rec = rec->next) {
    double t = rec->time / 1000.0;
    uint8_t sv5 = rec->sats[0].flags;
    if (t >= 100 && t <= 200) {
      EXPECT_EQ(sv5, full & ~obsL2Present) << t;
    } else if (t == 300) {
      EXPECT_EQ(sv5, full | obsL2Slip) << t;
    } else {
      EXPECT_EQ(sv5, full) << t;
    }
    EXPECT_EQ(rec->sats[1].flags, full) << "SV 7 untouched at " << t;
  }
  for (EpochRec* rec = epochHead2; rec; rec = rec->next) EXPECT_EQ(rec->sats[0].flags, full);
}

TEST_F(TwoStations, DeletingToTheEndMarksNoSlip) {
  // Stop 0 runs to the last epoch and satellite 0 takes all satellites; here L1 goes and L2 stays.
  // No epoch follows the deleted ones to carry a slip flag, so the last one merely loses
  // obsL1PhaseValid.
  ConsoleCapture console("900\r0\r0\ry\rn\r ");
  deleteSurveyData();
  EXPECT_NE(console.output().find("FOR ALL SVs"), std::string::npos);
  EXPECT_EQ(console.output().find("UNABLE TO FIND STOP TIME"), std::string::npos);
  EXPECT_EQ(epochTail1->sats[0].flags, obsL2Present | obsL2Valid);
}

TEST_F(TwoStations, DisplayShowsTheChosenStationFromTheStartTime) {
  // This is epoch 3 of station 2, at 200 s. Only this list holds the value, so finding it proves
  // which station was shown; 0.125 is exact in binary and prints unrounded.
  epochHead2->next->next->sats[0].l1Code = 22222222.125;
  ConsoleCapture console("3\r200\r\x1b");
  displaySurveyData();
  const std::string& out = console.output();
  EXPECT_NE(out.find("Epoch:   3  Time:              200   Clk Bias: 0.000 msecs"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Range:    22222222.125"), std::string::npos);
  EXPECT_NE(out.find("SV:     5   Flags [0->7]: 10001100   Flags: 00000000"), std::string::npos);
  EXPECT_NE(out.find("L2 SN:  0   P-code Delta:"), std::string::npos);
  EXPECT_EQ(out.find("Epoch:   4"), std::string::npos) << "ESC ends the display";
}

TEST_F(TwoStations, MoreSatellitesPromptAfterEveryThirdOneIncludingTheLast) {
  auto countOf = [](const std::string& text, const std::string& piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
  };
  for (int sats : {2, 3, 4, 6, 7}) {
    SCOPED_TRACE(sats);
    epochHead1->satCount = static_cast<uint8_t>(sats);
    for (int k = 0; k < sats; ++k) epochHead1->sats[k].tableIndex = static_cast<uint8_t>(1 + k);
    // One key per prompt, then ESC at the first epoch's end: the keys line up only when the
    // prompts come where they should.
    ConsoleCapture console("1\r0\r" + std::string(static_cast<size_t>(sats / 3), ' ') + "\x1b");
    displaySurveyData();
    const std::string& out = console.output();
    EXPECT_EQ(countOf(out, "<press any key for more SVs>"), static_cast<size_t>(sats / 3));
    EXPECT_EQ(countOf(out, "<press any key to continue, or ESC to exit>"), 1u);
    // Were a prompt missing, a leftover space would answer the end-of-epoch prompt and epoch 2
    // would appear.
    EXPECT_EQ(out.find("Epoch:   2"), std::string::npos);
  }
}

TEST(DataMenus, WithoutASurveyTheToolsSaySoAndReturn) {
  // One key for the pause of each of the three tools.
  ConsoleCapture console("   ");
  modifyStartStopTimes();
  deleteSurveyData();
  displaySurveyData();
  size_t count = 0;
  for (size_t at = 0; (at = console.output().find("SURVEY DATA HAS NOT BEEN LOADED", at)) !=
                      std::string::npos;
       ++at)
    ++count;
  EXPECT_EQ(count, 3u);
}

TEST(ProcessingOptionsMenu, ChoicesPersistAndShowInTheMainMenu) {
  // The options are globals shared with other tests. The checks below are all EXPECTs, which carry
  // on after a failure, so the restoring lines at the end are still reached.
  int saved[] = {laneMode, ambMethod, searchWidth, surveyKind};
  ConsoleCapture console("3\r6\r9\r10\r12\rx\r\x1b");
  EXPECT_EQ(processingOptionsMenu(), 1);
  EXPECT_EQ(laneMode, 2);
  EXPECT_EQ(ambMethod, 2);
  EXPECT_EQ(searchWidth, 3);
  EXPECT_EQ(surveyKind, 0);
  const std::string& out = console.output();
  EXPECT_NE(out.find("> 3   : Wide-lane, 86 cm"), std::string::npos);
  EXPECT_NE(out.find("> 10  : Kinematic Survey"), std::string::npos);
  EXPECT_NE(out.find("INVALID OPTION, PLEASE RESELECT"), std::string::npos);
  console.clear();
  showMainMenu();
  EXPECT_NE(console.output().find("[ WIDE-LANE SELECTED ]"), std::string::npos);
  laneMode = saved[0];
  ambMethod = saved[1];
  searchWidth = saved[2];
  surveyKind = saved[3];
}
