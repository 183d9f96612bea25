// What no receiver can have measured is left out at load, counted, and the satellite's next
// observation marked slipped; epochs without a usable time or clock are left out whole, and a
// time that jumps is skipped rather than taken as a week roll. Both loaders.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "processor/survey/epoch_store.h"
#include "processor/survey/observation_screening.h"
#include "tests/support/console_capture.h"
#include "tests/support/raw_container_builder.h"
#include "tests/support/record_file_writer.h"
#include "tests/support/survey_fixtures.h"
#include "tests/support/survey_raw_records.h"

namespace {

constexpr double t0 = 345600000.0;  // ms of week
constexpr double notANumber = NAN;
constexpr uint8_t measured = obsL1PhaseValid | obsL1CodeValid | obsL2Present | obsL2Valid;

// Three epochs a second apart of satellites 3 and 9 with L2; spoil changes epoch 1.
std::vector<EpochRec> threeEpochs(const std::function<void(EpochRec&, SatObs&)>& spoil) {
  std::vector<EpochRec> epochs;
  for (int k = 0; k < 3; ++k) {
    SatObs a = surveySat(3, true), b = surveySat(9, true);
    a.rawAzimuth = 40;  // raw records keep even azimuths
    b.rawAzimuth = 60;
    epochs.push_back(surveyEpoch(t0 + 1000.0 * k, {a, b}, 0.0));
    if (k == 1) spoil(epochs.back(), epochs.back().sats[0]);
  }
  return epochs;
}

std::string recordFile(const std::vector<EpochRec>& epochs) {
  std::string bytes;
  for (const EpochRec& e : epochs) bytes += record17(e);
  return bytes;
}

const SatObs* find(const EpochRec* epoch, uint8_t prn) {
  for (int k = 0; k < epoch->satCount; ++k)
    if (epoch->sats[k].prn == prn) return &epoch->sats[k];
  return nullptr;
}

struct ObsCase {
  const char* what;
  std::function<void(EpochRec&, SatObs&)> spoil;
  bool kept;      // satellite 3 stays in epoch 1
  bool keepsL2;   // ... with its L2 part
  uint8_t slips;  // slip marks of satellite 3 in epoch 2
};

const std::vector<ObsCase>& obsCases() {
  static const std::vector<ObsCase> cases = {
      {"L1 phase NaN", [](EpochRec&, SatObs& s) { s.l1Phase = notANumber; }, false, false,
       obsL1Slip | obsL2Slip},
      {"Doppler infinite", [](EpochRec&, SatObs& s) { s.doppler = INFINITY; }, false, false,
       obsL1Slip | obsL2Slip},
      {"L1 phase 0 flagged valid", [](EpochRec&, SatObs& s) { s.l1Phase = 0; }, false, false,
       obsL1Slip | obsL2Slip},
      {"L2 phase 0", [](EpochRec&, SatObs& s) { s.l2Phase = 0; }, true, false, obsL2Slip},
      {"L2 code 100 km below L1", [](EpochRec&, SatObs& s) { s.l2CodeOffset = -1e5 * 30; },
       true, false, obsL2Slip},
      {"code 1000 m", [](EpochRec&, SatObs& s) { s.l1Code = 1000.0; }, false, false,
       obsL1Slip | obsL2Slip},
      {"code 40 000 km", [](EpochRec&, SatObs& s) { s.l1Code = 4.0e7; }, false, false,
       obsL1Slip | obsL2Slip},
      {"code 0 and not flagged",
       [](EpochRec&, SatObs& s) {
         s.l1Code = 0;
         s.flags &= ~obsL1CodeValid;
       },
       true, true, 0},
      {"code 29 000 km, receiver clock 20 ms",
       [](EpochRec& e, SatObs& s) {
         s.l1Code = 2.9e7;
         e.clock = 20.0;
       },
       true, true, 0},
      {"code 29 000 km, receiver clock 0", [](EpochRec&, SatObs& s) { s.l1Code = 2.9e7; }, false,
       false, obsL1Slip | obsL2Slip},
  };
  return cases;
}

void expectScreened(const ObsCase& c, const EpochRec* head, uint16_t station) {
  ASSERT_TRUE(head && head->next && head->next->next) << c.what;
  const SatObs* spoiled = find(head->next, 3);
  EXPECT_EQ(spoiled != nullptr, c.kept) << c.what;
  EXPECT_EQ(head->next->satCount, c.kept ? 2 : 1) << c.what;
  if (spoiled) {
    EXPECT_EQ((spoiled->flags & (obsL2Present | obsL2Valid)) != 0, c.keepsL2) << c.what;
  }
  ASSERT_NE(find(head->next, 9), nullptr) << c.what << ": the other satellite stays";
  const SatObs* after = find(head->next->next, 3);
  ASSERT_NE(after, nullptr) << c.what;
  EXPECT_EQ(after->flags & (obsL1Slip | obsL2Slip), c.slips) << c.what;
  EXPECT_EQ(after->flags & measured, measured) << c.what;
  const ObservationDrops& d = observationDropsOf(station);
  EXPECT_EQ(d.epochs, 0) << c.what;
  EXPECT_EQ(d.observations, c.kept && c.keepsL2 ? 0 : 1) << c.what;
}

}  // namespace

TEST(ObservationScreening, RecordFileObservations) {
  ConsoleCapture console;
  SurveyLoad load;
  for (const ObsCase& c : obsCases()) {
    ASSERT_EQ(load.load(recordFile(threeEpochs(c.spoil)), 1), 3) << c.what;
    expectScreened(c, load.head(1), 1);
  }
}

// A raw record 17 holds no NaN; zeros, ranges and 32-bit times it can hold.
TEST(ObservationScreening, RawRecord17Observations) {
  ConsoleCapture console;
  RawStationLoad load;
  for (const ObsCase& c : obsCases()) {
    const std::string what = c.what;
    if (what.find("NaN") != std::string::npos || what.find("infinite") != std::string::npos ||
        what.find("40 000") != std::string::npos || what.find("below") != std::string::npos)
      continue;
    std::vector<Bytes> records;
    for (const EpochRec& e : threeEpochs(c.spoil)) records.push_back(rawObservation17(e));
    ASSERT_EQ(load.load(rawContainer(RawBlockKind::zlib, records), 0), 3) << c.what;
    expectScreened(c, load.head(0), 0);
  }
}

// A GLONASS satellite of a record 27 with an impossible range leaves the epoch and its count.
TEST(ObservationScreening, RawRecord27Satellite) {
  ConsoleCapture console;
  RawStationLoad load;
  auto sig = [](double range) {
    return RawSignal27{0, 0, 420, range, 1.05e8, 1, 0x23, 0};
  };
  std::vector<Bytes> records;
  for (int k = 0; k < 3; ++k) {
    double glonass = k == 1 ? 5.0e6 : 2.0e7;
    records.push_back(rawObservation27(static_cast<uint32_t>(t0) + 1000u * k, 0.0,
                                       {{5, 0, 0, 40, 60, 0, {sig(2.1e7)}},
                                        {4, 2, -2, 30, 20, 0, {sig(glonass)}}}));
  }
  ASSERT_EQ(load.load(rawPlainStream(records), 0), 3);
  const EpochRec* spoiled = load.head(0)->next;
  EXPECT_EQ(spoiled->satCount, 1);
  EXPECT_EQ(spoiled->gloCount, 0);
  EXPECT_EQ(spoiled->sats[0].prn, 5);
  EXPECT_EQ(load.head(0)->gloCount, 1);
  EXPECT_TRUE(load.head(0)->next->next->sats[1].flags & obsL1Slip) << "relocked after the gap";
  EXPECT_EQ(observationDropsOf(0).observations, 1);
}

// An epoch whose time or receiver clock no receiver gives is left out whole, so that the times
// around it stay on one scale. (The epochs keep their times of week; the weeks are added when
// both stations are aligned.)
TEST(ObservationScreening, EpochTimesAndClocks) {
  ConsoleCapture console;
  SurveyLoad load;
  struct Case {
    const char* what;
    double time, clock;  // of epoch 1; others at t0 + 1000 k
    std::vector<double> times;
    int dropped;
  };
  const double week = 604800000.0;
  const Case cases[] = {
      {"receiver clock NaN", t0 + 1000, notANumber, {t0, t0 + 2000, t0 + 3000}, 1},
      {"time NaN", notANumber, 0, {t0, t0 + 2000, t0 + 3000}, 1},
      {"time 2^32 s", 4294967296.0 * 1000.0, 0, {t0, t0 + 2000, t0 + 3000}, 1},
      {"time 2^32 - 1 ms", 4294967295.0, 0, {t0, t0 + 2000, t0 + 3000}, 1},
      {"time negative", -5000, 0, {t0, t0 + 2000, t0 + 3000}, 1},
      {"a week and a second ahead", t0 + week + 1000, 0, {t0, t0 + 2000, t0 + 3000}, 1},
      {"just under a week ahead: kept", t0 + week - 1, 0, {t0, t0 + week - 1, t0 + 2000, t0 + 3000},
       0},
  };
  for (const Case& c : cases) {
    std::string bytes;
    for (int k = 0; k < 4; ++k) {
      EpochRec e = surveyEpoch(t0 + 1000.0 * k, {surveySat(3, true)}, 0.0);
      if (k == 1) {
        e.time = c.time;
        e.clock = c.clock;
      }
      bytes += record17(e);
    }
    ASSERT_EQ(load.load(bytes, 0), static_cast<int>(c.times.size())) << c.what;
    EXPECT_EQ(load.times(0), c.times) << c.what;
    EXPECT_EQ(observationDropsOf(0).epochs, c.dropped) << c.what;
  }
}
