#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_registry.h"
#include "processor/front/ephemeris_object.h"
#include "processor/front/run_options.h"
#include "processor/survey/epoch_store.h"
#include "processor/survey/survey_loading.h"
#include "tests/support/console_capture.h"
#include "tests/support/raw_container_builder.h"
#include "tests/support/rec27_records.h"
#include "tests/support/record_file_writer.h"
#include "tests/support/survey_fixtures.h"
#include "tests/support/survey_raw_records.h"

namespace {

constexpr double startMs = 700000.0;  // later than 600 s: every first epoch counts as slipped

// Satellite prn at epoch k: steady Doppler and the phase that goes with it, so the phase-derived
// Doppler of the raw reader equals the stored one; the azimuth even, as a record 17 holds it.
SatObs steadySat(uint8_t prn, bool withL2, int k, uint8_t extraFlags = 0) {
  SatObs s = surveySat(prn, withL2, extraFlags);
  s.rawAzimuth = static_cast<uint16_t>(2 * (100 + prn));
  s.l1Phase += s.doppler * k;
  return s;
}

// Six epochs a second apart; satellite 12 slips at epoch 3, number 40 is not GPS.
std::vector<EpochRec> crossEpochs() {
  std::vector<EpochRec> epochs;
  for (int k = 0; k < 6; ++k) {
    uint8_t slip = k == 3 ? obsL1Slip | obsL2Slip : 0;
    epochs.push_back(surveyEpoch(startMs + 1000.0 * k,
                                 {steadySat(5, true, k), steadySat(7, false, k),
                                  steadySat(12, true, k, slip), steadySat(40, false, k)}));
  }
  return epochs;
}

struct Loaded {
  std::vector<EpochRec> epochs;
  std::vector<uint8_t> types;
};

// Station 1's epochs and data types after a load.
Loaded collect(int result) {
  Loaded out;
  EXPECT_GE(result, 0);
  for (EpochRec* e = epochHead1; e; e = e->next) out.epochs.push_back(*e);
  const uint8_t* t = &dataTypes[0][0][0];
  out.types.assign(t, t + sizeof dataTypes[0]);
  return out;
}

// flagMask: the flag bits to compare.
void expectSameFields(const EpochRec& dat, const EpochRec& raw, const std::string& where,
                      uint8_t flagMask = 0xFF) {
  EXPECT_EQ(dat.time, raw.time) << where;
  EXPECT_EQ(dat.clock, raw.clock) << where;
  EXPECT_EQ(dat.gloCount, raw.gloCount) << where;
  ASSERT_EQ(dat.satCount, raw.satCount) << where;
  for (int i = 0; i < dat.satCount; ++i) {
    const SatObs& a = dat.sats[i];
    const SatObs& b = raw.sats[i];
    std::string at = where + " sat " + std::to_string(a.prn);
    EXPECT_EQ(a.tableIndex, b.tableIndex) << at;
    EXPECT_EQ(a.prn, b.prn) << at;
    EXPECT_EQ(a.system, b.system) << at;
    EXPECT_EQ(a.flags & flagMask, b.flags & flagMask) << at;
    EXPECT_EQ(a.fixFlags, b.fixFlags) << at;
    EXPECT_EQ(a.codeType, b.codeType & 0x7F) << at << " (bit 7: Doppler not derived)";
    EXPECT_EQ(a.rawElevation, b.rawElevation) << at;
    EXPECT_EQ(a.rawAzimuth, b.rawAzimuth) << at;
    EXPECT_EQ(a.elevation, b.elevation) << at;
    EXPECT_EQ(a.azimuth, b.azimuth) << at;
    EXPECT_EQ(a.l1Snr, b.l1Snr) << at;
    EXPECT_EQ(a.l1Code, b.l1Code) << at;
    EXPECT_EQ(a.l1Phase, b.l1Phase) << at;
    EXPECT_EQ(a.doppler, b.doppler) << at;
    EXPECT_EQ(a.l2Snr, b.l2Snr) << at;
    EXPECT_EQ(a.l2Phase, b.l2Phase) << at;
    EXPECT_EQ(a.l2CodeOffset, b.l2CodeOffset) << at;
    EXPECT_EQ(a.signalCodes[0], b.signalCodes[0]) << at;
    EXPECT_EQ(a.signalCodes[1], b.signalCodes[1]) << at;
  }
}

}  // namespace

// The record-file reader is the oracle: the same epochs written both ways load alike, with the
// load window, decimation and its slip carry, and the slip marks of a first epoch. One known
// difference: an epoch before the window start counts as seen for the record-file reader, not
// for the raw loader, whose first epoch in the window is marked slipped (checked below).
TEST(RawFileLoading, RawAndRecordFilesOfTheSameEpochsLoadAlike) {
  std::string datBytes;
  std::vector<Bytes> rawRecs;
  for (const EpochRec& e : crossEpochs()) {
    datBytes += record17(e);
    rawRecs.push_back(rawObservation17(e));
  }
  const struct {
    const char* name;
    LoadOptions options;
    size_t epochs;
    uint8_t firstFlagMask;
  } cases[] = {
      {"all", LoadOptions{}, 6, 0xFF},
      {"decimated to 2 s", LoadOptions{false, 0, 0, true, 2, false}, 3, 0xFF},
      {"window 701 to 704 s", LoadOptions{true, 701, 704, false, 0, false}, 4,
       static_cast<uint8_t>(~(obsL1Slip | obsL2Slip))},
  };
  for (const auto& c : cases) {
    SurveyLoad dat;
    Loaded fromDat = collect(dat.load(datBytes, 0, c.options));
    RawStationLoad raw;
    Loaded fromRaw = collect(raw.load(rawPlainStream(rawRecs), 0, c.options));
    ASSERT_EQ(fromDat.epochs.size(), c.epochs) << c.name;
    ASSERT_EQ(fromRaw.epochs.size(), c.epochs) << c.name;
    for (size_t k = 0; k < c.epochs; ++k)
      expectSameFields(fromDat.epochs[k], fromRaw.epochs[k],
                       std::string(c.name) + " epoch " + std::to_string(k),
                       k == 0 ? c.firstFlagMask : 0xFF);
    EXPECT_EQ(fromDat.types, fromRaw.types) << c.name;
  }
}

// Slip marks that the reader adds, stated outright: both slips at the first epoch (the gap from
// a last-seen time of 0), a slip on a dropped epoch reaching the next kept one, the L2 mark only
// for a satellite with L2.
TEST(RawFileLoading, SlipMarksOfGapsAndDroppedEpochs) {
  std::vector<Bytes> recs;
  for (const EpochRec& e : crossEpochs()) recs.push_back(rawObservation17(e));
  RawStationLoad raw;
  ASSERT_EQ(raw.load(rawPlainStream(recs), 0, LoadOptions{false, 0, 0, true, 2, false}), 3);
  const uint8_t valid = obsL1PhaseValid | obsL1CodeValid;
  const uint8_t l2 = obsL2Present | obsL2Valid;
  const struct {
    int epoch, sat;
    uint8_t flags;
  } cases[] = {
      {0, 0, valid | l2 | obsL1Slip | obsL2Slip}, {0, 1, valid | obsL1Slip | obsL2Slip},
      {1, 0, valid | l2},                        {1, 2, valid | l2},
      {2, 2, valid | l2 | obsL1Slip | obsL2Slip}, {2, 1, valid},
  };
  std::vector<EpochRec*> epochs;
  for (EpochRec* e = raw.head(); e; e = e->next) epochs.push_back(e);
  for (const auto& c : cases) {
    const SatObs& s = epochs[c.epoch]->sats[c.sat];
    EXPECT_EQ(s.flags, c.flags) << "epoch " << c.epoch << " prn " << int(s.prn);
  }
  EXPECT_EQ(epochs[2]->time, startMs + 4000);
  EXPECT_EQ(epochs[2]->satCount, 3) << "number 40 is dropped";

  ASSERT_EQ(raw.load(rawPlainStream(recs), 0, LoadOptions{true, 701, 704, false, 0, false}), 4);
  EXPECT_EQ(raw.head()->time, startMs + 1000);
  EXPECT_EQ(raw.head()->sats[1].flags, valid | obsL1Slip | obsL2Slip) << "first in the window";
  EXPECT_EQ(raw.head()->next->sats[1].flags, valid);
}

namespace {

BasePosRec rawPosition(uint32_t time, uint8_t type, double quality, double height) {
  BasePosRec p{};
  p.latitude = std::ldexp(123456789.0, -31);
  p.longitude = std::ldexp(-98765432.0, -30);
  p.height = height;
  p.value4 = 1.5;
  p.value5 = -0.25;
  p.quality = quality;
  p.value8 = 0.5;
  p.value9 = 2.0;
  p.time = time;
  p.posType = type;
  p.satCount = 4;
  for (int i = 0; i < 4; ++i) {
    p.satList1[i] = static_cast<uint8_t>(i);
    p.satList2[i] = static_cast<uint8_t>(5 + i);
  }
  return p;
}

IonoUtcRec rawIono() {
  IonoUtcRec r{};
  for (int i = 0; i < 11; ++i) r.param[i] = std::ldexp(1.0, -30 + i) * (i + 1);
  r.param[11] = 18;
  r.param[12] = -3;
  r.param[13] = 405504;
  for (int i = 0; i < 8; ++i) r.tail[i] = static_cast<uint8_t>(0xA0 + i);
  return r;
}

GloEphRec glonassEph(uint8_t slot, uint16_t day, uint32_t frame) {
  GloEphRec g{};
  g.subType = 2;
  g.slot = slot;
  g.word5 = 77;
  g.word11 = day;
  g.byte13 = 40;  // tb = 10 h Moscow time
  g.byte14 = 0xFE;
  g.byte15 = 0x8C;
  g.time16 = frame;
  const uint8_t bytes20[6] = {3, 0, 0xFB, 0, 9, 1};
  std::memcpy(g.bytes20, bytes20, sizeof bytes20);
  const double v[14] = {1.2e7, -1500.25, 1e-6, 1.5e7, 2100.5, -2e-6, 1.4e7, 800.75, 3e-6,
                        0, -1.25e-4, 2.5e-12, 0, 0};
  std::memcpy(g.values, v, sizeof v);
  return g;
}

std::vector<Bytes> stationEpochs(int n) {
  std::vector<Bytes> out;
  for (int k = 0; k < n; ++k)
    out.push_back(rawObservation17(surveyEpoch(
        startMs + 1000.0 * k, {steadySat(5, true, k), steadySat(7, true, k)})));
  return out;
}

class RawSurveyLoading : public SurveyFolderTest {
 protected:
  static void write(const char* name, const Bytes& bytes) {
    writeWholeFile(name, std::string(bytes.begin(), bytes.end()));
  }
  int load(const std::string& params) {
    writeWholeFile("survey.dat", params);
    console_.reset();  // the old capture restores the sink when it goes
    console_ = std::make_unique<ConsoleCapture>();
    return loadSurveyData(1, 2);
  }
  std::unique_ptr<ConsoleCapture> console_;
};

void expectSameSat(const SatObs& a, const SatObs& b, const std::string& where) {
  EXPECT_EQ(a.tableIndex, b.tableIndex) << where;
  EXPECT_EQ(a.system, b.system) << where;
  EXPECT_EQ(a.flags, b.flags) << where;
  EXPECT_EQ(a.l1Snr, b.l1Snr) << where;
  EXPECT_EQ(a.l1Code, b.l1Code) << where;
  EXPECT_EQ(a.l1Phase, b.l1Phase) << where;
  EXPECT_EQ(a.doppler, b.doppler) << where;
  EXPECT_EQ(a.l2Snr, b.l2Snr) << where;
  EXPECT_EQ(a.l2Phase, b.l2Phase) << where;
  EXPECT_EQ(a.l2CodeOffset, b.l2CodeOffset) << where;
  EXPECT_EQ(a.l5Phase, b.l5Phase) << where;
  EXPECT_EQ(a.rawElevation, b.rawElevation) << where;
  EXPECT_EQ(a.rawAzimuth, b.rawAzimuth) << where;
  for (int k = 0; k < 5; ++k) EXPECT_EQ(a.signalFlags[k], b.signalFlags[k]) << where;
  for (int k = 0; k < 3; ++k) EXPECT_EQ(a.slipCounters[k], b.slipCounters[k]) << where;
}

int listLength(const EpochRec* e) {
  int n = 0;
  for (; e; e = e->next) ++n;
  return n;
}

}  // namespace

// A survey of two raw stations, one a plain record stream named .j01, the other a block
// container found through the .dat name: epochs, positions, iono/UTC and both kinds of
// ephemerides (station 2's only) arrive where a record-file survey puts them.
TEST_F(RawSurveyLoading, StationsOfRawFilesLoadThroughTheParameterFile) {
  write("a.j01", rawPlainStream(rawRecords(
                     {{rawEphemeris21(surveyEphemeris(9, 1)), rawIonoUtc15(IonoUtcRec{}),
                       rawPosition11(rawPosition(700000, 4, 2.5, 100.25))},
                      stationEpochs(3)})));
  const GloEphRec glo = glonassEph(3, 400, 123456);
  const IonoUtcRec iono = rawIono();
  for (RawBlockKind kind : {RawBlockKind::stored, RawBlockKind::zlib}) {
    write("b.j01",
          rawContainer(kind, rawRecords({{rawPosition11(rawPosition(700000, 4, 3.0, 50.5)),
                                          rawPosition11(rawPosition(701000, 4, 1.5, 60.75)),
                                          rawPosition11(rawPosition(702000, 4, 2.0, 70.5)),
                                          rawIonoUtc15(iono),
                                          rawEphemeris21(surveyEphemeris(5, 40)),
                                          rawEphemeris21(surveyEphemeris(5, 40)),
                                          rawEphemeris21(surveyEphemeris(7, 41)),
                                          rawGlonass28(glo), rawGlonass28(glo)},
                                         stationEpochs(4)})));
    ASSERT_EQ(load("a.j01\nb.dat\nNO_OUTPUT_FILE\n"), 0) << console_->output();
    const std::string out = console_->output();
    const std::string name = rawBlockKindName(kind);
    EXPECT_NE(out.find("Station 1 file name: a.j01   Loaded 3 epochs"), std::string::npos) << out;
    EXPECT_NE(out.find("Station 2 file name: b.j01   Loaded 4 epochs"), std::string::npos) << out;
    EXPECT_NE(out.find("Loaded ephemeris for SVs: 5 7 \n"), std::string::npos) << out;
    EXPECT_NE(out.find("Data types:  L1: C/A-code     L2: P-code"), std::string::npos) << out;
    EXPECT_EQ(listLength(epochHead1), 3) << name;
    EXPECT_EQ(listLength(epochHead2), 4) << name;
    EXPECT_EQ(epochTail2->time, startMs + 3000) << name;
    EXPECT_EQ(epochHead2->sats[1].l1Code, surveySat(7, true).l1Code) << name;

    EXPECT_EQ(basePos1.height, 100.25) << name;
    EXPECT_EQ(basePos2.height, 60.75) << name << ": the fix of the smallest quality value";
    EXPECT_EQ(basePos2.posType, 4) << name;
    EXPECT_EQ(basePos2.satCount, 4) << name;
    EXPECT_EQ(basePos2.latitude, std::ldexp(123456789.0, -31)) << name;
    EXPECT_EQ(ionoUtc2.present, 1) << name;
    EXPECT_EQ(std::memcmp(ionoUtc2.param, iono.param, sizeof iono.param), 0) << name;
    EXPECT_EQ(std::memcmp(ionoUtc2.tail, iono.tail, sizeof iono.tail), 0) << name;

    EXPECT_EQ(gpsEphTable[9].count, 0) << name << ": station 1's ephemerides are not taken";
    ASSERT_EQ(gpsEphTable[5].count, 1) << name << ": a repeated IODC is dropped";
    const EphRec& eph = gpsEphTable[5].eph[0];
    const EphRec want = surveyEphemeris(5, 40);
    EXPECT_EQ(eph.prn, 5) << name;
    EXPECT_EQ(eph.sourceByte, 0) << name;
    EXPECT_EQ(eph.iodc, 40) << name;
    EXPECT_EQ(eph.toe, want.toe) << name;
    EXPECT_EQ(eph.sqrtA, want.sqrtA) << name;
    EXPECT_EQ(eph.idot, want.idot) << name;
    EXPECT_EQ(eph.flags, want.flags) << name;
    EXPECT_EQ(eph.companion, nullptr) << name;

    ASSERT_EQ(gloEphTable[3].count, 1) << name << ": the repeat of one message is dropped";
    const GloEphRec& g = gloEphTable[3].eph[0];
    EXPECT_EQ(g.word11, 400) << name;
    EXPECT_EQ(g.time16, 123456u) << name;
    EXPECT_EQ(std::memcmp(g.values, glo.values, sizeof glo.values), 0) << name;
    EXPECT_EQ(newEph.EphemerisCount(3), 1u) << name;
  }
}

// A station file that names .dat and exists only as .j01 is loaded as a raw file.
TEST_F(RawSurveyLoading, DatNameFallsBackToTheRawFile) {
  write("a.j01", rawPlainStream(stationEpochs(2)));
  write("b.j01", rawContainer(RawBlockKind::stored, stationEpochs(5)));
  ASSERT_EQ(load("a.dat\nb.dat\nNO_OUTPUT_FILE\n"), 0) << console_->output();
  EXPECT_EQ(listLength(epochHead1), 2);
  EXPECT_EQ(listLength(epochHead2), 5);
}

// One receiver's records 27 written plain for station 1 and compressed for station 2 (keys,
// differences and extended differences over 1000 s, layouts changing, a week end crossed):
// both stations load the same epochs with the same values.
TEST_F(RawSurveyLoading, CompressedObservationsLoadAsThePlainOnes) {
  struct Case {
    uint32_t seed;
    uint8_t opts[3];
    RawBlockKind kind;
  } cases[] = {
      {31, {0, 0, 0}, RawBlockKind::zlib},
      {32, {1, 0, 0}, RawBlockKind::stored},
      {33, {0, 1, 1}, RawBlockKind::bzip2},
  };
  for (const Case& c : cases) {
    Rec27Stream stream(c.seed, 604800000u - 400000u, 5000);
    std::vector<Bytes> plain;
    for (int i = 0; i < 240; ++i) plain.push_back(rec27Raw(stream.next(i % 9 == 4)));
    std::vector<Bytes> packed = rec27CompressAll(plain, c.opts[0], c.opts[1], c.opts[2]);
    int keys = 0;
    for (const Bytes& r : packed) {
      ASSERT_GE(r[2], 36);
      ASSERT_LE(r[2], 38);
      keys += r[2] == 38;
    }
    EXPECT_GE(keys, 3) << "first record, 600 s on, the new week";
    write("plain.j01", rawContainer(c.kind, plain));
    write("packed.j01", rawPlainStream(packed));
    ASSERT_EQ(load("plain.j01\npacked.j01\nNO_OUTPUT_FILE\n"), 0) << c.seed << console_->output();
    int n = 0;
    const EpochRec* b = epochHead2;
    for (const EpochRec* a = epochHead1; a; a = a->next, b = b->next, ++n) {
      ASSERT_NE(b, nullptr) << c.seed << " epoch " << n;
      const std::string where = std::to_string(c.seed) + " epoch " + std::to_string(n);
      EXPECT_EQ(a->time, b->time) << where;
      EXPECT_EQ(a->clock, b->clock) << where;
      EXPECT_EQ(a->week, b->week) << where;
      EXPECT_EQ(a->epochFlags, b->epochFlags) << where;
      ASSERT_EQ(a->satCount, b->satCount) << where;
      for (int s = 0; s < a->satCount; ++s) expectSameSat(a->sats[s], b->sats[s], where);
    }
    EXPECT_EQ(b, nullptr) << c.seed;
    EXPECT_GT(n, 150) << c.seed;
    freeEpochLists();
  }
}

// High-rate records 27 (50 ms) with the same-layout form allowed: between the 100 ms marks the
// compressed station holds records 39, whose ranges are rebuilt from the phase. Both stations
// load the same epochs with the same phases, Doppler and flags, and ranges within centimetres.
TEST_F(RawSurveyLoading, SameLayoutObservationsLoadAsThePlainOnes) {
  Rec27Stream stream(34, 345600000u, 50);
  std::vector<Bytes> plain;
  for (int i = 0; i < 240; ++i) plain.push_back(rec27Raw(stream.next(i % 9 == 4)));
  const std::vector<Bytes> packed = rec27CompressAll(plain, 0, 1, 0);
  int same = 0;
  for (const Bytes& r : packed) same += r[2] == 39;
  EXPECT_GT(same, 60);
  write("plain.j01", rawContainer(RawBlockKind::zlib, plain));
  write("packed.j01", rawPlainStream(packed));
  ASSERT_EQ(load("plain.j01\npacked.j01\nNO_OUTPUT_FILE\n"), 0) << console_->output();
  int n = 0;
  const EpochRec* b = epochHead2;
  for (const EpochRec* a = epochHead1; a; a = a->next, b = b->next, ++n) {
    ASSERT_NE(b, nullptr) << "epoch " << n;
    const std::string where = "epoch " + std::to_string(n);
    EXPECT_EQ(a->time, b->time) << where;
    EXPECT_EQ(a->clock, b->clock) << where;
    EXPECT_EQ(a->week, b->week) << where;
    ASSERT_EQ(a->satCount, b->satCount) << where;
    for (int s = 0; s < a->satCount; ++s) {
      const SatObs &x = a->sats[s], &y = b->sats[s];
      EXPECT_EQ(x.tableIndex, y.tableIndex) << where;
      EXPECT_EQ(x.flags, y.flags) << where;
      EXPECT_EQ(x.l1Phase, y.l1Phase) << where;
      EXPECT_EQ(x.l2Phase, y.l2Phase) << where;
      EXPECT_EQ(x.doppler, y.doppler) << where;
      EXPECT_NEAR(x.l1Code, y.l1Code, 0.05) << where;
      EXPECT_NEAR(x.l2CodeOffset, y.l2CodeOffset, 0.1) << where;
    }
  }
  EXPECT_EQ(b, nullptr);
  EXPECT_GT(n, 200);
}
