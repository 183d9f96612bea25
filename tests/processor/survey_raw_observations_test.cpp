#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "processor/survey/epoch_store.h"
#include "tests/support/console_capture.h"
#include "tests/support/raw_container_builder.h"
#include "tests/support/survey_raw_records.h"

namespace {

constexpr uint32_t t0 = 700000;  // ms; later than 600 s, so first epochs count as slipped
constexpr uint8_t tracked = 0x03;   // signal flags: tracking bits
constexpr uint8_t phaseOk = 0x20;   // signal flags: phase valid
constexpr uint8_t slipped = 0x08;   // signal flags: lock lost
constexpr uint8_t halfFix = 0x40;
constexpr uint8_t withDoppler = 0x04;  // every signal built here carries its Doppler

RawSignal27 sig(uint8_t type, uint8_t code, double range, uint8_t lock = 1,
                uint8_t flags = tracked | phaseOk) {
  return RawSignal27{type, code, static_cast<uint16_t>(400 + 10 * type + code), range,
                     1.0e8 + 1000.5 * type + code, lock, flags, 250.25 + type};
}

std::vector<EpochRec*> epochsOf(const RawStationLoad& load) {
  std::vector<EpochRec*> out;
  for (EpochRec* e = load.head(); e; e = e->next) out.push_back(e);
  return out;
}

}  // namespace

// Each signal of a record 27 lands in its place: L1 C/A, L1 P, L2 P, L2 civil, L5; code offsets
// against the L1 C/A code even when the L2 signal comes first; GLONASS indexed by slot + 32;
// Galileo L1 counted as C/A; systems 1 and 5 dropped.
TEST(RawRecord27, SignalsGoToTheirPlaces) {
  const double r1 = 21000000.0, r2 = r1 + 3.5, rp = r1 + 0.75, r5 = r1 - 2.25;
  const std::vector<RawSat27> sats = {
      {5, 0, 0, 45, 60, 0x11,
       {sig(1, 1, r2), sig(0, 1, rp, 1, tracked | halfFix), sig(0, 0, r1, 1, tracked | phaseOk | halfFix),
        sig(2, 3, r5)}},
      {130, 1, 0, 30, 10, 0, {sig(0, 0, 3.8e7)}},
      {4, 2, -3, 20, 170, 0x22, {sig(0, 0, 1.9e7), sig(1, 0, 1.9e7 + 1.25)}},
      {40, 5, 0, 50, 20, 0, {sig(0, 0, 2.0e7)}},
      {11, 3, 0, 70, 90, 0, {sig(0, 2, 2.4e7)}},
  };
  RawStationLoad load;
  ConsoleCapture quiet;
  ASSERT_EQ(load.load(rawPlainStream({rawObservation27(t0, 0.125, sats, 0x10)})), 1);
  const EpochRec& e = *load.head();
  EXPECT_EQ(e.time, t0);
  EXPECT_EQ(e.clock, 0.125);
  EXPECT_EQ(e.epochFlags, 0x10);
  ASSERT_EQ(e.satCount, 3);
  EXPECT_EQ(e.gloCount, 1);

  const SatObs& gps = e.sats[0];
  EXPECT_EQ(gps.tableIndex, 5);
  EXPECT_EQ(gps.system, 0u);
  EXPECT_EQ(gps.elevation, 45.0);
  EXPECT_EQ(gps.azimuth, 120.0);
  EXPECT_EQ(gps.rawElevation, 0);
  EXPECT_EQ(gps.satBlockFlags, 0x11);
  EXPECT_EQ(gps.l1Code, r1);
  EXPECT_EQ(gps.l1Phase, 1.0e8);
  EXPECT_EQ(gps.l1Snr, 40.0);
  EXPECT_EQ(gps.l2CodeOffset, 3.5) << "L2 before L1: the offset once L1 came";
  EXPECT_EQ(gps.l2Snr, 41.1);
  EXPECT_EQ(gps.l2Phase, 1.0e8 + 1001.5);
  EXPECT_EQ(gps.l1PCode, rp);
  EXPECT_EQ(gps.l1PSnr, 40.1);
  EXPECT_EQ(gps.l5CodeOffset, r5 - r1);
  EXPECT_EQ(gps.l5Snr, 42.3);
  EXPECT_EQ(gps.signalCodes[0], 0u);
  EXPECT_EQ(gps.signalCodes[1], 1u);
  EXPECT_EQ(gps.signalCodes[2], 3u);
  EXPECT_EQ(gps.doppler, 250.25);
  EXPECT_EQ(gps.codeType, 0x01 | 0x02);
  // First epoch: the gap marks every signal as slipped.
  EXPECT_EQ(gps.signalFlags[0], tracked | phaseOk | halfFix | slipped | withDoppler);
  EXPECT_EQ(gps.signalFlags[1], tracked | halfFix | slipped | withDoppler);
  EXPECT_EQ(gps.signalFlags[2], tracked | phaseOk | slipped | withDoppler);
  EXPECT_EQ(gps.signalFlags[4], tracked | phaseOk | slipped | withDoppler);
  EXPECT_EQ(gps.flags, obsFromRecord27 | obsL1CodeValid | obsL1Slip | obsL1PhaseValid |
                           obsCaSignalBit6 | obsL2Present | obsL2Valid | obsL2Slip);

  const SatObs& glo = e.sats[1];
  EXPECT_EQ(glo.tableIndex, 36);
  EXPECT_EQ(glo.prn, 4);
  EXPECT_EQ(glo.channel, -3);
  EXPECT_EQ(glo.system, 2u);
  EXPECT_EQ(glo.l2cCodeOffset, 1.25);
  EXPECT_EQ(glo.l2cSnr, 41.0);
  EXPECT_EQ(glo.l2Snr, 0.0) << "civil L2 has its own place";
  EXPECT_EQ(glo.flags & (obsL2Present | obsL2Slip), 0);

  const SatObs& gal = e.sats[2];
  EXPECT_EQ(gal.tableIndex, 11);
  EXPECT_EQ(gal.system, 3u);
  EXPECT_EQ(gal.l1Code, 2.4e7) << "a Galileo L1 signal counts as C/A";
  EXPECT_EQ(gal.signalCodes[0], 0u);

  const struct {
    int index;
    DataType type;
    uint8_t set;
  } types[] = {{5, dataL1Ca, 1}, {5, dataL1P, 1}, {5, dataL2P, 1}, {5, dataL2Ca, 0},
               {36, dataL1Ca, 1}, {36, dataL2Ca, 1}, {11, dataL1Ca, 1}, {40, dataL1Ca, 0}};
  for (const auto& t : types)
    EXPECT_EQ(dataTypes[0][t.index][t.type], t.set) << t.index << " " << t.type;
}

// Slip marks over epochs: a change of the L1 C/A lock byte marks that signal and the ones after
// it, a gap of more than 600 s marks every signal, and with decimation a slip of a dropped epoch
// reaches the same signal at the next kept epoch.
TEST(RawRecord27, SlipMarksOfLocksGapsAndDroppedEpochs) {
  struct Step {
    uint32_t time;
    uint8_t l1Lock;
    uint8_t l2Flags;
  };
  const uint8_t l2 = tracked | phaseOk;
  const Step steps[] = {{t0, 7, l2},          {t0 + 1000, 7, l2},        {t0 + 2000, 8, l2},
                        {t0 + 3000, 8, l2 | slipped}, {t0 + 4000, 8, l2}, {t0 + 5000, 8, l2},
                        {t0 + 706000, 8, l2}};
  std::vector<Bytes> recs;
  for (const Step& s : steps) {
    // Satellite 9 puts its L2 signal before L1, satellite 5 after it.
    recs.push_back(rawObservation27(
        s.time, 0, {{5, 0, 0, 40, 40, 0, {sig(0, 0, 2.1e7, s.l1Lock), sig(1, 1, 2.1e7 + 2, 1, s.l2Flags)}},
                    {9, 0, 0, 40, 40, 0, {sig(1, 1, 2.2e7 + 2, 1, l2), sig(0, 0, 2.2e7, s.l1Lock)}}}));
  }
  const uint8_t both = obsL1Slip | obsL2Slip;
  const struct {
    const char* name;
    LoadOptions options;
    std::vector<uint8_t> sat5, sat9;  // slip flags per loaded epoch
  } cases[] = {
      {"every epoch", LoadOptions{}, {both, 0, both, obsL2Slip, 0, 0, both},
       {both, 0, obsL1Slip, 0, 0, 0, both}},
      {"decimated to 2 s", LoadOptions{false, 0, 0, true, 2, false}, {both, both, obsL2Slip, both},
       {both, obsL1Slip, 0, both}},
  };
  for (const auto& c : cases) {
    RawStationLoad load;
    ASSERT_EQ(load.load(rawPlainStream(recs), 0, c.options), static_cast<int>(c.sat5.size()))
        << c.name;
    std::vector<EpochRec*> epochs = epochsOf(load);
    for (size_t k = 0; k < epochs.size(); ++k) {
      EXPECT_EQ(epochs[k]->sats[0].flags & both, c.sat5[k]) << c.name << " epoch " << k;
      EXPECT_EQ(epochs[k]->sats[1].flags & both, c.sat9[k]) << c.name << " epoch " << k;
    }
  }
}

// A satellite index above 120 ends the load with -14 before any table is touched; systems that
// are dropped never count; up to 32 satellites fit, 33 are refused without an epoch.
TEST(RawRecord27, SatelliteIndexesAndCountsAreCheckedFirst) {
  const struct {
    const char* name;
    uint8_t system, sv;
    int result;
  } cases[] = {
      {"GLONASS slot 88", 2, 88, 2},  {"GLONASS slot 89", 2, 89, -14},
      {"GPS 120", 0, 120, 2},         {"GPS 121", 0, 121, -14},
      {"Galileo 121", 3, 121, -14},   {"SBAS 138", 1, 138, 2},
      {"system 5, 200", 5, 200, 2},
  };
  for (const auto& c : cases) {
    std::vector<Bytes> recs;
    for (uint32_t k = 0; k < 2; ++k)
      recs.push_back(rawObservation27(t0 + 1000 * k, 0,
                                      {{3, 0, 0, 1, 1, 0, {sig(0, 0, 2e7)}},
                                       {c.sv, c.system, 0, 1, 1, 0, {sig(0, 0, 2.1e7)}}}));
    RawStationLoad load;
    ConsoleCapture console;
    EXPECT_EQ(load.load(rawPlainStream(recs), 0, LoadOptions{false, 0, 0, true, 2, false}) +
                  load.load(rawPlainStream(recs)),
              c.result == 2 ? 1 + 2 : 2 * c.result)
        << c.name;
    if (c.result < 0) {
      EXPECT_EQ(load.head(), nullptr) << c.name;
      EXPECT_TRUE(load.fileClosedByLoader) << c.name;
      EXPECT_NE(console.output().find("SV PRN EXCEEDED ARRAY DIMENSION"), std::string::npos);
    }
  }
  for (int n : {32, 33}) {
    std::vector<RawSat27> sats;
    for (int i = 0; i < n; ++i)
      sats.push_back({static_cast<uint8_t>(i + 1), 0, 0, 1, 1, 0, {sig(0, 0, 2e7)}});
    RawStationLoad load;
    EXPECT_EQ(load.load(rawPlainStream({rawObservation27(t0, 0, sats)})), n == 32 ? 1 : 0) << n;
    if (n == 32) {
      EXPECT_EQ(load.head()->satCount, 32);
    }
  }
}
