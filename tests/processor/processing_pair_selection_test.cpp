/*
 * Checks how satellites seen at both stations are sorted into good and slipped pairs, how the
 * reference is chosen, and how double and single differences are rounded to integers. The fixture
 * owns two epoch records and makes them the current epochs, so a test fills them, calls select and
 * reads the lists. Pending slips live in an array that outlasts a single selection, which lets a
 * test follow a satellite over several epochs. The rounding tests use the same records with both
 * stations at one place, so the expected integers can be read off the phases.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "h/sat_index.h"
#include "processor/front/run_options.h"
#include "processor/geometry/double_differences.h"
#include "processor/geometry/signals.h"
#include "processor/processing/pair_selection.h"

namespace {

// The flag values pass the lock checks of every signal type these tests select, so a test only has
// to spoil the one property it is about. The positions differ by number and are non-zero, since a
// zero is taken as no position.
SatObs trackedSat(uint8_t prn, double elevation, uint32_t system = 0) {
  SatObs s{};
  s.prn = s.tableIndex = prn;
  s.system = system;
  s.elevation = elevation;
  s.flags = 0x71;
  for (uint8_t& f : s.signalFlags) f = 0x23;
  s.satPos[0] = 2.0e7;
  s.satPos[1] = 1.0e7 + prn * 1.0e5;
  s.satPos[2] = 1.5e7;
  return s;
}

// The two current epochs and the four pair lists of one selection.
class PairSelection : public ::testing::Test {
 protected:
  void SetUp() override {
    e1_ = std::make_unique<EpochRec>();
    e2_ = std::make_unique<EpochRec>();
    stationEpoch1 = e1_.get();
    stationEpoch2 = e2_.get();
    elevationMask = 0.0;
    relaxedLockCheck = 0;
  }
  void TearDown() override {
    // The global pointers must be dropped here, because the fixture frees both records right
    // afterwards.
    stationEpoch1 = stationEpoch2 = nullptr;
    elevationMask = 0.0;
    relaxedLockCheck = 0;
  }
  // The same satellites at both stations.
  void setSats(const std::vector<SatObs>& sats) {
    e1_->satCount = e2_->satCount = static_cast<uint8_t>(sats.size());
    for (size_t i = 0; i < sats.size() && i < maxEpochSats; ++i) e1_->sats[i] = e2_->sats[i] = sats[i];
  }
  void select(uint16_t type = 0, int32_t ref = -1, uint32_t filter = systemFilterAll, uint8_t p = 0) {
    selectDdPairs(good1_, good2_, slipped1_, slipped2_, &good_, &slipped_, &lost_, pending_, type,
                  ref, filter, p);
  }
  // The reference comes first and the other satellites follow in record order; the expected lists
  // in the tests depend on that.
  std::vector<int> goodPrns() const {
    std::vector<int> v;
    for (uint32_t k = 0; k < good_; ++k) {
      EXPECT_EQ(good1_[k]->prn, good2_[k]->prn);
      EXPECT_EQ(good1_[k], &e1_->sats[good1_[k] - e1_->sats]);
      v.push_back(good1_[k]->prn);
    }
    return v;
  }
  std::vector<int> slippedPrns() const {
    std::vector<int> v;
    for (uint32_t k = 0; k < slipped_; ++k) v.push_back(slipped1_[k]->prn);
    return v;
  }

  std::unique_ptr<EpochRec> e1_, e2_;
  SatObs* good1_[maxEpochSats] = {};
  SatObs* good2_[maxEpochSats] = {};
  SatObs* slipped1_[maxEpochSats] = {};
  SatObs* slipped2_[maxEpochSats] = {};
  uint32_t good_ = 0, slipped_ = 0, lost_ = 0;
  uint32_t pending_[satIndexCount] = {};
};

struct ReferenceCase {
  const char* name;
  int32_t ref;
  int slipPrn;  // satellite slipped at station 2, 0 for none
  // The first entry is the expected reference.
  std::vector<int> good;
  std::vector<int> slipped;
};

}  // namespace

TEST_F(PairSelection, ReferenceSatelliteRules) {
  const ReferenceCase cases[] = {
      {"none (-1): highest, the later of equal ones", -1, 0, {9, 3, 7, 12}, {}},
      {"none (0)", 0, 0, {9, 3, 7, 12}, {}},
      {"requested, whatever its elevation", 12, 0, {12, 3, 7, 9}, {}},
      {"requested, the earlier of two highest", 7, 0, {7, 3, 9, 12}, {}},
      {"requested but slipped: the next best", 12, 12, {9, 3, 7}, {12}},
      {"highest slipped", -1, 9, {7, 3, 12}, {9}},
      {"requested but absent", 5, 0, {9, 3, 7, 12}, {}},
  };
  for (const ReferenceCase& c : cases) {
    setSats({trackedSat(3, 40.0), trackedSat(7, 70.0), trackedSat(9, 70.0), trackedSat(12, 20.0)});
    for (int i = 0; i < 4; ++i) {
      // The slip is set at station 2 only, which must be enough to move the pair to the slipped
      // list. No satellite has number 0, so 0 leaves all of them clean of slips.
      if (e2_->sats[i].prn == c.slipPrn) e2_->sats[i].flags |= obsL1Slip;
    }
    select(0, c.ref);
    EXPECT_EQ(goodPrns(), c.good) << c.name;
    EXPECT_EQ(slippedPrns(), c.slipped) << c.name;
    EXPECT_EQ(lost_, 0u) << c.name;
  }
}

TEST_F(PairSelection, SlipsAreWrittenIntoBothRecords) {
  struct Case { uint16_t type; uint8_t bit; } cases[] = {{0, obsL1Slip}, {1, obsL2Slip}};
  for (const Case& c : cases) {
    setSats({trackedSat(3, 40.0), trackedSat(7, 70.0)});
    e2_->sats[0].flags |= c.bit;
    select(c.type);
    EXPECT_EQ(slippedPrns(), std::vector<int>{3}) << c.type;
    // The slip was put into station 2's record only, so finding it here shows that the selection
    // copied it to station 1. The other satellite must stay unmarked.
    EXPECT_TRUE(e1_->sats[0].flags & c.bit) << c.type;
    EXPECT_FALSE(e1_->sats[1].flags & c.bit) << c.type;
  }
  // The wide lane: a slip that the fixer repaired (fix byte 0x02) is no slip.
  setSats({trackedSat(3, 40.0), trackedSat(7, 70.0)});
  e2_->sats[0].flags |= obsL2Slip;
  // The repair mark sits at station 1 while the slip is at station 2: the mark of one station is
  // enough for the pair.
  e1_->sats[0].fixFlags = 0x02;
  select(2);
  EXPECT_EQ(goodPrns(), (std::vector<int>{7, 3}));
}

// A slip while below the mask is reported at the first usable epoch, which has no slip bit.
TEST_F(PairSelection, PendingSlipsSurviveUnusableEpochs) {
  elevationMask = 10.0;
  setSats({trackedSat(3, 40.0), trackedSat(7, 70.0), trackedSat(12, 5.0), trackedSat(14, 8.0)});
  e2_->sats[2].flags |= obsL1Slip;
  select();
  EXPECT_EQ(goodPrns(), (std::vector<int>{7, 3}));
  // Both 12 and 14 are below the mask, but 12 is counted through its pending flag instead, so each
  // satellite is reported in one way only.
  EXPECT_EQ(lost_, 1u);  // 14 is lost; 12 has a pending slip
  EXPECT_EQ(pending_[satIndexOf(0, 12)], 1u);

  setSats({trackedSat(3, 40.0), trackedSat(7, 70.0), trackedSat(12, 11.0)});
  select();
  EXPECT_EQ(slippedPrns(), std::vector<int>{12});
  EXPECT_EQ(pending_[satIndexOf(0, 12)], 0u);
  // The records are the same as in the call before. Satellite 12 is good now because reporting the
  // slip used up the pending flag and left no slip bit in the records.
  select();
  EXPECT_EQ(goodPrns(), (std::vector<int>{7, 3, 12}));
}

// GPS 5 and Galileo 5 are different satellites: partners, pending flags and lists keep them apart.
TEST_F(PairSelection, SatellitesOfDifferentSystemsWithOneNumber) {
  setSats({trackedSat(5, 40.0, 0), trackedSat(5, 60.0, 3), trackedSat(8, 30.0, 0)});
  // Pending for GPS 5 only. If the flag were kept by number alone, Galileo 5 would be reported as
  // slipped too and could not become the reference.
  pending_[satIndexOf(0, 5)] = 1;
  select();
  ASSERT_EQ(good_, 2u);
  EXPECT_EQ(good1_[0]->system, 3u);
  EXPECT_EQ(good2_[0]->system, 3u);
  EXPECT_EQ(slipped_, 1u);
  EXPECT_EQ(slipped2_[0]->system, 0u);
  EXPECT_EQ(pending_[satIndexOf(3, 5)], 0u);

  // Station 2 lacks GPS 5: no partner, whatever Galileo 5 it has.
  e2_->sats[0] = e2_->sats[2];
  select(0, -1, 0);
  EXPECT_EQ(goodPrns(), std::vector<int>{8});
}

TEST_F(PairSelection, OneSystemFilterAndFlaggedSatellites) {
  setSats({trackedSat(3, 40.0), trackedSat(7, 80.0), trackedSat(9, 50.0, 3)});
  // The flag is set at station 1 only. It bars the satellite from being the reference while one
  // system is selected, but not from the list of good pairs.
  e1_->sats[1].satBlockFlags = 0x10;
  select(0, -1, 0);
  EXPECT_EQ(goodPrns(), (std::vector<int>{3, 7}));  // flagged 7 does not become the reference
  select(0, -1, 3);
  EXPECT_EQ(goodPrns(), std::vector<int>{9});
  select(0, -1, systemFilterAll);
  EXPECT_EQ(goodPrns(), (std::vector<int>{7, 3, 9}));
  // Only flagged satellites: the last of them serves.
  setSats({trackedSat(3, 40.0), trackedSat(7, 80.0)});
  e1_->sats[0].satBlockFlags = e1_->sats[1].satBlockFlags = 0x10;
  select(0, -1, 0);
  EXPECT_EQ(goodPrns(), (std::vector<int>{7, 3}));
}

TEST_F(PairSelection, ListsHoldAtMostAnEpochsSatellites) {
  std::vector<SatObs> sats;
  // Elevation rises with the number, so the last satellite is the highest and becomes the
  // reference.
  for (int i = 0; i < maxEpochSats; ++i) sats.push_back(trackedSat(static_cast<uint8_t>(i + 1), 10.0 + i));
  setSats(sats);
  select();
  EXPECT_EQ(good_, static_cast<uint32_t>(maxEpochSats));
  EXPECT_EQ(good1_[0]->prn, maxEpochSats);
  e1_->satCount = e2_->satCount = 200;  // a damaged count reads no further than the records
  select();
  EXPECT_EQ(good_, static_cast<uint32_t>(maxEpochSats));
}

TEST_F(PairSelection, UsableByLockElevationAndPosition) {
  // Each case gives the expected result of pairUsable under the normal and under the relaxed lock
  // check. The relaxed check lets weak L1 and L2 tracking and a missing position pass, but not a
  // half-tracked L5, a wide lane excluded by the fixer, or type 3, which fails even with every bit
  // set.
  struct Case {
    const char* name;
    uint16_t type;
    uint8_t p, flags, signal, fix;
    double sat2X;
    int normal, relaxed;
  } cases[] = {
      {"L1 tracked", 0, 0, 0x50, 0x23, 0, 2e7, 1, 1},
      {"L1 code only", 0, 0, 0x40, 0x23, 0, 2e7, 0, 1},
      {"L1 P", 0, 1, 0x00, 0x23, 0, 2e7, 1, 1},
      {"L1 P without bit 0x20", 0, 1, 0x71, 0x03, 0, 2e7, 0, 1},
      {"L2 tracked", 1, 0, 0x71, 0, 0, 2e7, 1, 1},
      {"L2 partly", 1, 0, 0x21, 0, 0, 2e7, 0, 1},
      {"wide lane", 2, 0, 0x71, 0, 0, 2e7, 1, 1},
      {"wide lane excluded by the fixer", 2, 0, 0x71, 0x23, 0x01, 2e7, 0, 0},
      {"L5", 4, 0, 0x00, 0x03, 0, 2e7, 1, 1},
      {"L5 half", 4, 0, 0x71, 0x01, 0, 2e7, 0, 0},
      {"L2C", 5, 0, 0x00, 0x03, 0, 2e7, 1, 1},
      {"E5", 6, 0, 0x00, 0x03, 0, 2e7, 1, 1},
      {"no satellite position", 0, 0, 0x71, 0x23, 0, 0.0, 0, 1},
      {"no position, fixer keeps it", 0, 0, 0x71, 0x23, 0x04, 0.0, 1, 1},
      {"type 3", 3, 0, 0xFF, 0xFF, 0, 2e7, 0, 0},
  };
  for (const Case& c : cases) {
    for (int relaxed = 0; relaxed < 2; ++relaxed) {
      relaxedLockCheck = static_cast<uint8_t>(relaxed);
      SatObs s1 = trackedSat(3, 30.0), s2 = trackedSat(3, 30.0);
      s1.flags = s2.flags = c.flags;
      for (int k = 0; k < 5; ++k) s1.signalFlags[k] = s2.signalFlags[k] = c.signal;
      // Only station 1 gets the fix byte and only station 2 the changed position, so the check has
      // to look at both records.
      s1.fixFlags = c.fix;
      s2.satPos[0] = c.sat2X;
      uint32_t pending = 0;
      int slipped = 0;
      EXPECT_EQ(pairUsable(&s1, &s2, c.type, &pending, &slipped, c.p), relaxed ? c.relaxed : c.normal)
          << c.name << " relaxed " << relaxed;
    }
  }
  relaxedLockCheck = 0;
  SatObs low = trackedSat(3, 9.99), high = trackedSat(3, 30.0);
  elevationMask = 10.0;
  uint32_t pending = 0;
  // The slip flag goes in as well as out: the pair is rejected because station 2 is below the
  // mask, and the slip passed in is kept as pending.
  int slipped = 1;
  EXPECT_EQ(pairUsable(&high, &low, 0, &pending, &slipped, 0), 0);
  EXPECT_EQ(pending, 1u);
  // Exactly at the mask counts as usable. The pending slip is now handed over to slipped and
  // cleared, so it is reported once.
  low.elevation = 10.0;
  slipped = 0;
  EXPECT_EQ(pairUsable(&high, &low, 0, &pending, &slipped, 0), 1);
  EXPECT_EQ(slipped, 1);
  EXPECT_EQ(pending, 0u);
}

// Both stations at one place: the range terms vanish and the residuals are the phases.
TEST_F(PairSelection, RoundingOfDoubleDifferences) {
  setSats({trackedSat(3, 60.0), trackedSat(7, 40.0), trackedSat(9, 30.0)});
  SatObs* l1[3] = {&e1_->sats[0], &e1_->sats[1], &e1_->sats[2]};
  SatObs* l2[3] = {&e2_->sats[0], &e2_->sats[1], &e2_->sats[2]};
  // Halves are rounded up, as floor(x + 0.5) does: 2.5 becomes 3 and -2.5 becomes -2. Both leave a
  // rest of 0.5 in size, which is the rms expected below.
  e2_->sats[1].l1Phase = 2.5;
  e2_->sats[2].l1Phase = -2.5;
  const double zero[3] = {0, 0, 0};
  double amb[ambiguityCount];
  // A non-zero filling shows that the whole array is cleared, even when there are no pairs to
  // round.
  for (double& a : amb) a = 7.0;
  double rms = -1.0;
  roundDdAmbiguities(l1, l2, 0, zero, amb, &rms, 0, 0);
  EXPECT_EQ(rms, 0.0);
  for (double a : amb) ASSERT_EQ(a, 0.0);

  roundDdAmbiguities(l1, l2, 2, zero, amb, &rms, 0, 0);
  EXPECT_EQ(amb[satIndexOf(0, 7)], 3.0);
  EXPECT_EQ(amb[satIndexOf(0, 9)], -2.0);
  EXPECT_DOUBLE_EQ(rms, 0.5);

  // Re-rounding one pair against its reference zeroes and rounds its own entry only.
  e2_->sats[1].l1Phase = 4.2;
  // A stale integer; if it were still subtracted when the residual is formed, the rounding would
  // not give 4 with a rest of 0.2.
  amb[satIndexOf(0, 7)] = 100.0;
  roundDdAmbiguitiesRms(l1, l2, l1 + 1, l2 + 1, 1, amb, &rms, 0, 0);
  EXPECT_EQ(amb[satIndexOf(0, 7)], 4.0);
  EXPECT_EQ(amb[satIndexOf(0, 9)], -2.0);
  EXPECT_NEAR(rms, 0.2, 1e-9);
}

// GLONASS residuals are metres: they are rounded in cycles of each satellite's wavelength.
TEST_F(PairSelection, RoundingOfGlonassPairsInCycles) {
  setSats({trackedSat(3, 60.0, 2), trackedSat(7, 40.0, 2)});
  e1_->sats[0].channel = e2_->sats[0].channel = -4;
  e1_->sats[1].channel = e2_->sats[1].channel = 6;
  SatObs* l1[2] = {&e1_->sats[0], &e1_->sats[1]};
  SatObs* l2[2] = {&e2_->sats[0], &e2_->sats[1]};
  // Channel 6 is at 1605.375 MHz, a wavelength of about 0.18674 m, so 3 cycles are about 0.5602 m.
  // Divided by the reference's wavelength (channel -4, about 0.18740 m) this would be 2.989, and
  // the rms would miss 1e-9.
  e2_->sats[1].l1Phase = 3.0;
  const double zero[3] = {0, 0, 0};
  double amb[ambiguityCount] = {}, rms;
  roundDdAmbiguities(l1, l2, 1, zero, amb, &rms, 0, 0);
  EXPECT_EQ(amb[satIndexOf(2, 7)], 3.0);
  EXPECT_NEAR(rms, 0.0, 1e-9);
  amb[satIndexOf(2, 7)] = 0.0;
  roundDdAmbiguitiesRms(l1, l2, l1 + 1, l2 + 1, 1, amb, &rms, 0, 0);
  EXPECT_EQ(amb[satIndexOf(2, 7)], 3.0);
}

TEST_F(PairSelection, RoundingOfSingleDifferencesSharesTheFirstFraction) {
  setSats({trackedSat(3, 60.0), trackedSat(7, 40.0), trackedSat(9, 30.0)});
  // Station 1's phases are 0, so these are the single differences. The fraction of the first, 0.3,
  // is taken off all of them: 10.3, 20.3 and -4.7 become 10, 20 and -5 with no rest.
  const double sd[3] = {10.3, 20.3, -4.7};
  for (int i = 0; i < 3; ++i) e2_->sats[i].l1Phase = sd[i];
  SatObs* l1[3] = {&e1_->sats[0], &e1_->sats[1], &e1_->sats[2]};
  SatObs* l2[3] = {&e2_->sats[0], &e2_->sats[1], &e2_->sats[2]};
  const double zero[3] = {0, 0, 0};
  double amb[ambiguityCount] = {};
  resetHalfCycleState();
  // The count is 3 and not 2, because single differences have no reference satellite and the first
  // one gets an integer of its own.
  roundSdAmbiguities(l1, l2, 3, zero, amb, 0, 0);
  EXPECT_EQ(amb[satIndexOf(0, 3)], 10.0);
  EXPECT_EQ(amb[satIndexOf(0, 7)], 20.0);
  EXPECT_EQ(amb[satIndexOf(0, 9)], -5.0);
}
