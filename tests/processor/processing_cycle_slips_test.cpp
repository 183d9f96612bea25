/*
 * Each test builds a synthetic two-station survey, damages its phase records, runs fixCycleSlips
 * and compares records and console text with what the damage implies. The prepare step comes
 * first, because it also stores the slip-free wide-lane double differences that expectRepaired
 * later takes as the truth. Slips and outages are then added with injectSlip and dropRecords, and
 * the key presses the run will need are supplied through the console capture or a key source. The
 * survey and the key source are global, so the fixture clears the survey after a test, and tests
 * that install a key source reset it themselves.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/console.h"
#include "processor/geometry/signals.h"
#include "processor/processing/cycle_slip_fixer.h"
#include "tests/support/console_capture.h"
#include "tests/support/slip_injection.h"

namespace {

// A baseline of about 1.5 km, in metres.
const double kBaseline[3] = {1200.0, -800.0, 500.0};
const char kBlock[] = "\xE2\x96\x88";  // the console's block glyph

// A global counter, since the key source is a plain function. Cases set it to zero before the run
// so that the count belongs to that run alone.
int keysRead = 0;
// Returns a key other than ESC, so a result of 1 in a test using this source cannot come from the
// user leaving at the prompt.
int countingKey(void*) {
  ++keysRead;
  return 'x';
}

// The comparison comes before the subtraction because the sizes are unsigned: text longer than the
// width would otherwise ask for a huge number of spaces. Such text is returned unpadded.
std::string padLeft(const std::string& text, size_t width) {
  return std::string(width > text.size() ? width - text.size() : 0, ' ') + text;
}

// Counts whole pieces, not bytes, so the three-byte block glyph counts once.
size_t countOf(const std::string& text, const std::string& piece) {
  size_t n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

// The slip as the wide-lane double difference sees it: (j2 - r2) - (j1 - r1).
int wideLaneJump(int station, double l1, double l2) {
  // A slip at station 1 enters the double difference with a minus sign. With L1 = 7 and L2 = 0
  // there the jump is -7; with L1 = 0 and L2 = -3 at station 2 it is +3; equal slips on both
  // carriers give 0.
  const double jump = (station == 1 ? -1.0 : 1.0) * (l1 - l2);
  return static_cast<int>(std::lround(jump));
}

class CycleSlips : public ::testing::Test {
 protected:
  void TearDown() override { clearSyntheticSurvey(); }
  // Can be called again within one test to start a new case from undamaged data. It has to run
  // before any slip or outage is injected, or the damage would become part of the reference
  // values.
  void prepare(int epochs, double intervalMs = 1000.0, int sats = 6) {
    sky_ = syntheticSky(sats, kBaseline, epochs);
    sky_.intervalMs = intervalMs;
    installCodePositionSurvey(sky_);
    // A failed assertion here leaves this helper but not the calling test.
    ASSERT_GE(sky_.ephemerides.size(), 5u);
    // Indexed by epoch, reference and satellite. Satellite numbers start at 1, so each dimension
    // has one extra element and index 0 stays unused.
    clean_.assign(epochs, std::vector<std::vector<double>>(sats + 1, std::vector<double>(sats + 1)));
    for (int k = 0; k < epochs; ++k)
      for (int r = 1; r <= sats; ++r)
        for (int j = 1; j <= sats; ++j) clean_[k][r][j] = wideLaneDd(k, r, j);
    // Drops the text written during setup, so that tests can check what the fixer's output starts
    // with.
    console_.clear();
  }
  // Every double difference of prn (present at both stations) equals the slip-free one.
  void expectRepaired(uint8_t prn, const char* name) {
    const int sats = static_cast<int>(sky_.ephemerides.size());
    for (int k = 0; k < sky_.epochs; ++k) {
      for (int r = 1; r <= sats; ++r) {
        if (r == prn) continue;
        const double dd = wideLaneDd(k, r, prn);
        // NaN marks a double difference that cannot be formed at this epoch, so there is nothing
        // to compare.
        if (std::isnan(dd)) continue;
        EXPECT_NEAR(dd, clean_[k][r][prn], 1e-6) << name << " epoch " << k << " ref " << r;
      }
    }
  }
  SyntheticSky sky_;
  std::vector<std::vector<std::vector<double>>> clean_;
  ConsoleCapture console_;
};

struct SlipCase {
  const char* name;
  int station;
  uint8_t prn;
  int epoch;
  // Slip sizes in cycles, taking effect at the epoch above.
  double l1, l2;
  int outageStation;  // 0 both, -1 none
  int outageFirst, outageLast;
};

TEST_F(CycleSlips, InjectedSlipsAreFoundAtTheirEpochAndRepairedByTheirIntegers) {
  const SlipCase cases[] = {
      {"L1 at station 1", 1, 2, 4, 7, 0, -1, 0, 0},
      {"L2 at station 2", 2, 3, 5, 0, -3, -1, 0, 0},
      {"L1 and L2 at station 1", 1, 4, 3, 5, 2, -1, 0, 0},
      {"equal L1 and L2 slips", 1, 2, 4, 6, 6, -1, 0, 0},
      {"wide lane after an outage at both", 2, 1, 6, 9, 4, 0, 3, 5},
      {"outage at station 1 only", 1, 5, 6, -4, 0, 1, 4, 5},
      {"outage at station 2 only", 2, 3, 5, 0, 8, 2, 2, 4},
  };
  for (const SlipCase& c : cases) {
    // A fresh survey for each case, so that one case's repairs and bridged records do not reach
    // the next.
    prepare(10);
    keysRead = 0;
    setKeySource(countingKey, nullptr);
    if (c.outageStation >= 0) dropRecords(c.outageStation, c.prn, c.outageFirst, c.outageLast);
    injectSlip(c.station, c.prn, c.epoch, c.l1, c.l2);
    ASSERT_EQ(fixCycleSlips(0, 2), 0) << c.name;
    // With a first argument of 0 the run has to finish without waiting for a key.
    EXPECT_EQ(keysRead, 0) << c.name;
    expectRepaired(c.prn, c.name);
    const int expected = wideLaneJump(c.station, c.l1, c.l2);
    for (int k = 0; k < sky_.epochs; ++k) {
      const SatObs* s1 = recordAt(1, k, c.prn);
      if (!s1) continue;
      // The correction is kept on station 1's record even when station 2 slipped, and it stays on
      // from the slip epoch to the end. For the outage at both stations, 9 - 4 at station 2 gives
      // 0 before epoch 6 and 5 from there on.
      EXPECT_EQ(s1->wideLaneSlipCorrection, k < c.epoch ? 0 : expected) << c.name << " " << k;
    }
    // The flag is expected at both stations whichever one slipped, and also for the equal slips,
    // whose correction is 0.
    EXPECT_EQ(recordAt(1, c.epoch, c.prn)->fixFlags, 0x02) << c.name;
    EXPECT_EQ(recordAt(2, c.epoch, c.prn)->fixFlags, 0x02) << c.name;
    // The bridged epochs: station 1 marked 0x03; a station that lacks the satellite gets a
    // record carrying its number and system.
    for (int k = c.outageFirst; c.outageStation >= 0 && k <= c.outageLast; ++k) {
      const SatObs* own1 = recordAt(1, k, c.prn);
      ASSERT_NE(own1, nullptr) << c.name << " " << k;
      EXPECT_EQ(own1->fixFlags, 0x03) << c.name << " " << k;
      EXPECT_NE(recordAt(2, k, c.prn), nullptr) << c.name << " " << k;
      EXPECT_EQ(static_cast<int>(epochAt(1, k)->satCount), static_cast<int>(epochAt(2, k)->satCount))
          << c.name;
    }
    setKeySource(nullptr, nullptr);
  }
}

// Satellite 2 collects -4 from station 1 at epoch 3 and, from L2 = 2 at station 2, another -2 at
// epoch 7, so -6 in total. Satellite 3 slips at epoch 3 too, so neither can serve as an
// undisturbed reference for the other there.
TEST_F(CycleSlips, RepeatedSlipsAccumulateAndSimultaneousSlipsAreEachRepaired) {
  prepare(10);
  injectSlip(1, 2, 3, 4, 0);
  injectSlip(1, 3, 3, 0, 5);
  injectSlip(2, 2, 7, 0, 2);
  ASSERT_EQ(fixCycleSlips(0, 2), 0);
  expectRepaired(2, "satellite 2");
  expectRepaired(3, "satellite 3");
  EXPECT_EQ(recordAt(1, 3, 2)->wideLaneSlipCorrection, -4);
  EXPECT_EQ(recordAt(1, 6, 2)->wideLaneSlipCorrection, -4);
  EXPECT_EQ(recordAt(1, 7, 2)->wideLaneSlipCorrection, -4 - 2);
  EXPECT_EQ(recordAt(1, 9, 3)->wideLaneSlipCorrection, 5);
}

TEST_F(CycleSlips, SlipFreeDataAreLeftUntouchedAndReportNothing) {
  prepare(10);
  std::vector<int> counts;
  // Record counts before the run, to show that no bridging record is added where nothing is
  // missing.
  for (int k = 0; k < 10; ++k) counts.push_back(epochAt(1, k)->satCount + epochAt(2, k)->satCount);
  for (const std::string keys : {"x", "\x1B"}) {
    console_.setKeys(keys);
    console_.clear();
    // The key at the final prompt decides the result of a manual run: ESC gives 1, another key 0.
    // The same survey serves both rounds because the first must leave it unchanged.
    EXPECT_EQ(fixCycleSlips(1, 2), keys == "x" ? 0 : 1);
    for (int k = 0; k < 10; ++k) {
      EXPECT_EQ(epochAt(1, k)->satCount + epochAt(2, k)->satCount, counts[k]);
      for (int st = 1; st <= 2; ++st) {
        for (int i = 0; i < epochAt(st, k)->satCount; ++i) {
          EXPECT_EQ(epochAt(st, k)->sats[i].wideLaneSlipCorrection, 0);
          EXPECT_EQ(epochAt(st, k)->sats[i].fixFlags, 0);
        }
      }
    }
    const std::string report =
        "TRIPLE DIFFERENCE CYCLE-SLIP FIXER\n\n"
        "Average C/A-code position used 10 epochs\n\n"
        "SUCCESSFUL FIXES:\n\n"
        "SV    # fixed    max data gap [secs]   @   time    max residual   @   time\n"
        "\nUNSUCCESSFUL FIXES:\n\n"
        "SV    # unfixed    # failed fixes    max failed residual   @   time\n"
        "<press any key to continue or ESC to exit>";
    const std::string& out = console_.output();
    // Checked first because the unsigned subtraction below would wrap if the output were shorter
    // than the report.
    ASSERT_GE(out.size(), report.size());
    EXPECT_EQ(out.substr(out.size() - report.size()), report);
    // The output has to begin with the title and the waiting message with no line break between
    // them; the title appears again in the report at the end.
    EXPECT_EQ(out.find("TRIPLE DIFFERENCE CYCLE-SLIP FIXERFIXING WIDE-LANE CYCLE-SLIPS, PLEASE WAIT....."), 0u);
  }
}

TEST_F(CycleSlips, ReportListsFixesFailuresAndTheOutageLimit) {
  // Epochs are 100 s apart here, so that short outages reach the 300 s limit.
  prepare(8, 100000.0);
  dropRecords(0, 1, 2, 2);  // back at epoch 3 after 200 s
  injectSlip(2, 1, 3, 2, 0);
  dropRecords(0, 2, 2, 3);  // back at epoch 4 after exactly 300 s: not repaired
  injectSlip(2, 2, 4, 5, 0);
  injectSlip(1, 3, 5, 3.19, 0);  // mean triple difference -3.19: correction -3
  injectSlip(1, 4, 5, 3.21, 0);  // 0.21 from the integer: a failed fix
  console_.setKeys("x");
  ASSERT_EQ(fixCycleSlips(1, 2), 0);
  EXPECT_EQ(recordAt(1, 3, 1)->wideLaneSlipCorrection, 2);
  EXPECT_EQ(recordAt(1, 7, 3)->wideLaneSlipCorrection, -3);
  EXPECT_EQ(recordAt(1, 7, 2)->wideLaneSlipCorrection, 0);
  EXPECT_EQ(recordAt(1, 7, 4)->wideLaneSlipCorrection, 0);
  // Right-aligns each value to its report column.
  auto row = [](int sv, int fixes, int gap, int at, const char* residual, int at2) {
    return padLeft(std::to_string(sv), 2) + padLeft(std::to_string(fixes), 8) +
           padLeft(std::to_string(gap), 19) + padLeft(std::to_string(at), 18) +
           padLeft(residual, 13) + padLeft(std::to_string(at2), 14) + "\n";
  };
  // Starting from the end of the table heading proves that satellite 1 is the first row. The times
  // are those of the last epoch before each gap: epoch 1 for satellite 1 and epoch 4 for satellite
  // 3. The seven spaces in the failure rows stand where " [IODE]" would be printed, and satellite
  // 2, with no failed fix, gets no residual or time.
  const std::string expected =
      "   @   time\n" + row(1, 1, 200, 345700, "0.000", 345700) +
      row(3, 1, 100, 346000, "0.190", 346000) +
      "\nUNSUCCESSFUL FIXES:\n\n"
      "SV    # unfixed    # failed fixes    max failed residual   @   time\n" +
      " 2         1" + std::string(7, ' ') + padLeft("0", 8) + "\n" + " 4         0" +
      std::string(7, ' ') + padLeft("1", 8) + padLeft("0.210", 20) +
      padLeft("346000", 20) + "\n<press any key to continue or ESC to exit>";
  const std::string& out = console_.output();
  ASSERT_GE(out.size(), expected.size());
  EXPECT_EQ(out.substr(out.size() - expected.size()), expected);
}

TEST_F(CycleSlips, AnIodeChangeAcrossTheOutageIsNotRepaired) {
  prepare(10);
  dropRecords(0, 2, 3, 4);
  injectSlip(1, 2, 5, 3, 0);
  // Both stations change together, so the pair still agrees within each epoch and differs only
  // from the epochs before the outage.
  for (int k = 5; k < 10; ++k) recordAt(1, k, 2)->iode = recordAt(2, k, 2)->iode = 9;
  console_.setKeys("x");
  ASSERT_EQ(fixCycleSlips(1, 2), 0);
  EXPECT_EQ(recordAt(1, 9, 2)->wideLaneSlipCorrection, 0);
  EXPECT_NE(console_.output().find("\n 2         1 [IODE]       0\n"), std::string::npos);
}

// Satellite 2 itself keeps its IODE. Its slip after the outage stays because the other satellites
// can no longer act as references, and the reason shown in its row is theirs.
TEST_F(CycleSlips, LosingEveryReferenceDropsTheBatchWithItsReason) {
  struct Case {
    const char* name;
    bool newIode;  // else every reference slips at the epoch before the slip epoch
    const char* row;
  } cases[] = {{"new IODE", true, " 2         1 [IODE]       0\n"},
               {"references slipped", false, " 2         1              0\n"}};
  for (const Case& c : cases) {
    prepare(8);
    dropRecords(0, 2, 3, 4);
    injectSlip(1, 2, 5, 3, 0);
    for (int prn = 1; prn <= static_cast<int>(sky_.ephemerides.size()); ++prn) {
      if (prn == 2) continue;
      // Epoch 4 lies inside satellite 2's outage, so the references slip while it is absent.
      if (!c.newIode) injectSlip(2, static_cast<uint8_t>(prn), 4, 1, 0);
      for (int k = 5; c.newIode && k < 8; ++k) recordAt(1, k, prn)->iode = recordAt(2, k, prn)->iode = 7;
    }
    console_.setKeys("x");
    ASSERT_EQ(fixCycleSlips(1, 2), 0) << c.name;
    EXPECT_EQ(recordAt(1, 7, 2)->wideLaneSlipCorrection, 0) << c.name;
    const std::string& out = console_.output();
    const size_t unsuccessful = out.find("UNSUCCESSFUL FIXES:");
    ASSERT_NE(unsuccessful, std::string::npos);
    // The search starts at the second table, so a row of the first cannot satisfy it.
    EXPECT_NE(out.find(c.row, unsuccessful), std::string::npos) << c.name << "\n" << out;
  }
}

TEST_F(CycleSlips, GlonassPairsNeitherServeAsReferencesNorGetRepaired) {
  prepare(10);
  const uint8_t glonass = static_cast<uint8_t>(sky_.ephemerides.size());
  for (int st = 1; st <= 2; ++st)
    for (int k = 0; k < 10; ++k) recordAt(st, k, glonass)->system = 2;
  injectSlip(1, 2, 4, 7, 0);
  for (int st = 1; st <= 2; ++st) {
    for (int k = 6; k < 10; ++k) {
      EpochRec* e = epochAt(st, k);
      for (int i = 0; i < e->satCount; ++i) {
        if (e->sats[i].system != 2) continue;
        e->sats[i].l1Phase += 5.0;
        // Flagged only where the jump begins; the later epochs just carry the offset.
        if (k == 6) e->sats[i].flags |= obsL1Slip;
      }
    }
  }
  console_.setKeys("x");
  ASSERT_EQ(fixCycleSlips(1, 2), 0);
  expectRepaired(2, "GPS next to GLONASS");
  EXPECT_EQ(recordAt(1, 9, 2)->wideLaneSlipCorrection, -7);
  const std::string& out = console_.output();
  // The prompt directly follows the heading, so the table of failures has no rows: the GLONASS
  // satellite is not reported as unfixed either.
  const std::string tail = "max failed residual   @   time\n<press any key to continue or ESC to exit>";
  EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
  for (int k = 0; k < 10; ++k) {
    for (const SatObs& s : epochAt(1, k)->sats) {
      if (s.system != 2) continue;
      EXPECT_EQ(s.wideLaneSlipCorrection, 0);
      EXPECT_EQ(s.fixFlags, 0);
    }
  }
}

TEST_F(CycleSlips, SatellitesOfTwoSystemsWithOneNumberKeepTheirOwnState) {
  prepare(10);
  ASSERT_EQ(sky_.ephemerides.size(), 6u);
  for (int st = 1; st <= 2; ++st) {
    for (int k = 0; k < 10; ++k) {
      for (uint8_t prn : {5, 6}) {
        SatObs* s = recordAt(st, k, prn);
        s->system = 3;
        // The new numbers coincide with GPS satellites 2 and 3, so state kept by number alone
        // would mix the systems.
        s->prn = s->tableIndex = static_cast<uint8_t>(prn - 3);  // Galileo 2 and 3
      }
    }
  }
  // A drifting station-2 clock: it cancels only between satellites of one system's frequencies.
  for (int k = 0; k < 10; ++k) {
    EpochRec* e = epochAt(2, k);
    for (int i = 0; i < e->satCount; ++i) {
      SatObs& s = e->sats[i];
      // Seconds times carrier frequency give cycles: 0.1 microseconds per epoch is about 157.5
      // cycles at GPS L1, far more than the injected slip.
      s.l1Phase -= 1.0e-7 * k * signalConstant(signalFrequency, s, 0);
      s.l2Phase -= 1.0e-7 * k * signalConstant(signalFrequency, s, 1);
    }
  }
  injectSlip(1, 2, 4, 7, 0);
  ASSERT_EQ(fixCycleSlips(0, 2), 0);
  expectRepaired(2, "GPS 2 next to Galileo 2");
  EXPECT_EQ(recordAt(1, 9, 2)->wideLaneSlipCorrection, -7);
  for (int st = 1; st <= 2; ++st) {
    for (int k = 0; k < 10; ++k) {
      for (const SatObs& s : epochAt(st, k)->sats) {
        if (s.system != 3) continue;
        EXPECT_EQ(s.wideLaneSlipCorrection, 0) << k;
        EXPECT_EQ(s.fixFlags, 0) << k;
      }
    }
  }
}

TEST_F(CycleSlips, WithoutCodePositionsTheKnownStationsServeOrTheChainStopsAfterAKey) {
  struct Case {
    const char* name;
    int fromParameterFile;  // stationPosFromIni
    int manual;
    int result;
    int keys;
    const char* tail;  // how the output ends
    bool repaired;
  } cases[] = {
      {"known, automatic", 1, 0, 0, 0, kBlock, true},  // the progress bar's last block
      {"known, manual", 1, 1, 0, 1, "<press any key to continue or ESC to exit>", true},
      {"unknown, automatic", 0, 0, 1, 1, "UNABLE TO FIND A SINGLE C/A-CODE POSITION\n\n<press any key to exit>",
       false},
      {"unknown, manual", 0, 1, 0, 1, "UNABLE TO FIND A SINGLE C/A-CODE POSITION\n\n<press any key to continue>",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    prepare(6);
    // Takes the code position away from every epoch, leaving the known station coordinates as the
    // only source.
    for (int st = 1; st <= 2; ++st)
      for (int k = 0; k < 6; ++k) epochAt(st, k)->posType = 0;
    stationPosFromIni = c.fromParameterFile;
    injectSlip(1, 2, 3, 4, 0);
    keysRead = 0;
    setKeySource(countingKey, nullptr);
    // Without any position an automatic run returns 1, while a manual one returns 0 and leaves the
    // slip in place. Both wait for one key.
    EXPECT_EQ(fixCycleSlips(c.manual, 2), c.result);
    EXPECT_EQ(keysRead, c.keys);
    const std::string& out = console_.output();
    const std::string tail = c.tail;
    ASSERT_GE(out.size(), tail.size());
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
    EXPECT_EQ(recordAt(1, 5, 2)->wideLaneSlipCorrection, c.repaired ? wideLaneJump(1, 4, 0) : 0);
    if (c.repaired) expectRepaired(2, c.name);
    if (c.manual && c.repaired) {
      EXPECT_NE(out.find("Average C/A-code position used 0 epochs\n\n"
                         "Station coordinates from the parameter file used instead\n\n"),
                std::string::npos);
    }
    setKeySource(nullptr, nullptr);
  }
}

// The bar has to reach the same length whether the data span 9 s or 1 ms. A single epoch returns 1
// before any block is drawn.
TEST_F(CycleSlips, ProgressBarEndsAtSeventyEightBlocksEvenForVeryShortData) {
  struct Case {
    int epochs;
    double intervalMs;
    int result;
    size_t blocks;
  } cases[] = {{10, 1000.0, 0, 78}, {5, 10.0, 0, 78}, {2, 1.0, 0, 78}, {1, 1000.0, 1, 0}};
  for (const Case& c : cases) {
    prepare(c.epochs, c.intervalMs);
    EXPECT_EQ(fixCycleSlips(0, 2), c.result) << c.epochs << " " << c.intervalMs;
    EXPECT_EQ(countOf(console_.output(), kBlock), c.blocks) << c.epochs << " " << c.intervalMs;
  }
}

TEST_F(CycleSlips, BridgingAFullEpochAppendsNothing) {
  prepare(8);
  dropRecords(1, 2, 3, 4);
  injectSlip(1, 2, 5, 6, 1);
  EpochRec* full = epochAt(1, 3);
  while (full->satCount < maxEpochSats) {
    SatObs& pad = full->sats[full->satCount];
    pad = SatObs{};
    // Numbers from 100 up match no satellite of the synthetic sky, so the filler records only take
    // up space.
    pad.prn = pad.tableIndex = static_cast<uint8_t>(100 + full->satCount);
    ++full->satCount;
  }
  // Compared after the run because a record written past the last slot could overwrite other
  // fields of the epoch.
  const double pos[3] = {full->stationPos[0], full->stationPos[1], full->stationPos[2]};
  const int countAt4 = epochAt(1, 4)->satCount;
  ASSERT_EQ(fixCycleSlips(0, 2), 0);
  expectRepaired(2, "full epoch");
  EXPECT_EQ(full->satCount, maxEpochSats);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(full->stationPos[k], pos[k]);
  // Epoch 4 has room, so the missing record is appended there behind the existing ones. The slip
  // is repaired although epoch 3 could not be bridged.
  EXPECT_EQ(epochAt(1, 4)->satCount, countAt4 + 1);
  EXPECT_EQ(epochAt(1, 4)->sats[countAt4].tableIndex, 2);
}

}  // namespace
