/*
 * Checks the simulator's file writers in three ways: by loading their records through the survey
 * loader and comparing fields, by comparing record lengths and leading bytes with worked numbers,
 * and by checking the text output literally. The loader leaves its results partly in its own epoch
 * list and partly in global tables, and the comparison reads both. The last test checks the
 * writers' return values on a normal file, a full device and a null stream.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "simulator/record_file_writers.h"
#include "tests/support/sim_written_file.h"
#include "h/sat_index.h"
#include "tests/support/survey_fixtures.h"
#include "tests/support/test_paths.h"

namespace {

// A GPS satellite tracked on L1 at this epoch.
SatObs tracked(SatObs s) {
  // Record 17 takes only satellites whose first signal flag is set, so a plain surveySat would be
  // left out.
  s.signalFlags[0] = 0x23;
  return s;
}

// A simulator observation: flags 0xF1 (L2 part present) plus slip bits.
SatObs simSat(uint8_t number, uint8_t slipBits) {
  SatObs s = tracked(surveySat(number, true));
  // Replaces the flags from surveySat entirely; slipBits must therefore stay within the bits that
  // 0xF1 leaves free.
  s.flags = static_cast<uint8_t>(0xF1 | slipBits);
  s.codeType = 4;
  return s;
}

// Every field a record 17 carries.
void expectSameRecorded(const SatObs& got, const SatObs& want) {
  // Members are grouped by type, because the pointers in one braced list must all have the same
  // type. The satellite number is printed to tell which one differs.
  for (auto byte : {&SatObs::tableIndex, &SatObs::flags, &SatObs::codeType})
    EXPECT_EQ(got.*byte, want.*byte) << int(want.tableIndex);
  for (auto degrees : {&SatObs::rawElevation, &SatObs::rawAzimuth})
    EXPECT_EQ(got.*degrees, want.*degrees) << int(want.tableIndex);
  for (auto value : {&SatObs::l1Snr, &SatObs::l1Code, &SatObs::l1Phase, &SatObs::doppler,
                     &SatObs::spare17, &SatObs::l2Snr, &SatObs::l2Phase, &SatObs::l2CodeOffset})
    EXPECT_EQ(got.*value, want.*value) << int(want.tableIndex);
}

TEST(RecordFileWriters, WhatTheyWriteReadsBackFieldByField) {
  // The first observation of a satellite carries both slip bits, as the reader also marks it.
  EpochRec first = surveyEpoch(345600000.0, {simSat(3, 0x06), simSat(17, 0x06), tracked(surveySat(8, false, 0x06))}, 0.125);
  // The satellites come in another order than in the first epoch and with fewer slip bits, so the
  // loader must match them by number and must not add slips of its own.
  EpochRec second = surveyEpoch(345601000.0, {simSat(17, 0x02), simSat(3, 0), tracked(surveySat(8, false))}, -0.375);
  BasePosRec early = surveyPosition(345600000, 0, 1.5, 3);
  BasePosRec late = surveyPosition(345601000, 0, 2.5, 5);
  IonoUtcRec iono{};
  for (int k = 0; k < 14; ++k) iono.param[k] = 1.0e-8 * (k + 1) - k * 0.5;
  for (int k = 0; k < 8; ++k) iono.tail[k] = static_cast<uint8_t>(0xA0 + k);
  // Two sets for satellite 5 with different issues must both be kept, in the order written;
  // satellite 12 has one.
  std::vector<EphRec> ephemerides = {surveyEphemeris(5, 11), surveyEphemeris(5, 12),
                                     surveyEphemeris(12, 40)};
  for (EphRec& e : ephemerides) e.trailer[3] = 0x55;  // never written

  // Both positions are written, each after its epoch, so the later one is what must remain in
  // basePos2.
  std::string bytes = simWrittenFile([&](FILE* f) {
    writeTRecord15(&iono, f);
    for (const EphRec& e : ephemerides) writeTRecord21(&e, f);
    writeTRecord17(&first, f);
    writeTRecord11(&early, f);
    writeTRecord17(&second, f);
    writeTRecord11(&late, f);
  });

  SurveyLoad load;
  // The return value is the number of epochs; the walk below relies on there being two.
  ASSERT_EQ(load.load(bytes, 1), 2);
  int k = 0;
  for (const EpochRec* want : {&first, &second}) {
    const EpochRec* got = load.head(1);
    // Starts at the head each time and takes k steps, reaching epoch 0 and then epoch 1.
    for (int j = 0; j < k; ++j) got = got->next;
    ++k;
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->time, want->time);
    EXPECT_EQ(got->clock, want->clock);
    ASSERT_EQ(got->satCount, want->satCount);
    for (int s = 0; s < want->satCount; ++s) expectSameRecorded(got->sats[s], want->sats[s]);
  }

  const BasePosRec& pos = basePos2;
  EXPECT_EQ(pos.latitude, late.latitude);
  EXPECT_EQ(pos.longitude, late.longitude);
  EXPECT_EQ(pos.height, late.height);
  for (auto field : {&BasePosRec::value4, &BasePosRec::value5, &BasePosRec::quality,
                     &BasePosRec::value7, &BasePosRec::value8, &BasePosRec::value9})
    EXPECT_EQ(pos.*field, late.*field);
  EXPECT_EQ(pos.time, late.time);
  ASSERT_EQ(pos.satCount, 5);
  EXPECT_EQ(0, std::memcmp(pos.satList1, late.satList1, 5));
  EXPECT_EQ(0, std::memcmp(pos.satList2, late.satList2, 5));

  ASSERT_EQ(ionoUtc2.present, 1);
  for (int j = 0; j < 14; ++j) EXPECT_EQ(ionoUtc2.param[j], iono.param[j]);
  EXPECT_EQ(0, std::memcmp(ionoUtc2.tail, iono.tail, 8));

  ASSERT_EQ(gpsEphTable[5].count, 2);
  ASSERT_EQ(gpsEphTable[12].count, 1);
  // Listed in the order of the source vector, so index j refers to the same ephemeris in both.
  const EphRec* stored[] = {&gpsEphTable[5].eph[0], &gpsEphTable[5].eph[1], &gpsEphTable[12].eph[0]};
  for (int j = 0; j < 3; ++j) {
    const EphRec& got = *stored[j];
    const EphRec& want = ephemerides[j];
    EXPECT_EQ(got.prn, want.prn);
    EXPECT_EQ(got.sourceByte, want.sourceByte);
    EXPECT_EQ(got.week, want.week);
    EXPECT_EQ(got.iodc, want.iodc);
    EXPECT_EQ(got.recordByte, want.recordByte);
    EXPECT_EQ(got.iode, want.iode);
    EXPECT_EQ(got.transmissionTime, want.transmissionTime);
    EXPECT_EQ(got.toc, want.toc);
    EXPECT_EQ(got.toe, want.toe);
    for (auto field : {&EphRec::tgd, &EphRec::af2, &EphRec::af1, &EphRec::af0, &EphRec::crs,
                       &EphRec::deltaN, &EphRec::m0, &EphRec::cuc, &EphRec::e, &EphRec::cus,
                       &EphRec::sqrtA, &EphRec::cic, &EphRec::omega0, &EphRec::cis, &EphRec::i0,
                       &EphRec::crc, &EphRec::omega, &EphRec::omegaDot, &EphRec::idot})
      EXPECT_EQ(got.*field, want.*field);
    EXPECT_EQ(got.flags, want.flags);
    // The trailer byte set to 0x55 above must read back as zero, since it does not reach the file.
    for (uint8_t b : got.trailer) EXPECT_EQ(b, 0);
  }
}

// Numbers wrap after 32, so a request for 44 gives 1 to 32 and then 1 to 12 again; maxEpochSats
// limits the list.
std::vector<SatObs> sats(int n, bool withL2) {
  std::vector<SatObs> out;
  for (int k = 0; k < n && k < maxEpochSats; ++k) {
    out.push_back(tracked(surveySat(uint8_t(1 + k % 32), withL2)));
  }
  return out;
}

TEST(RecordFileWriters, FramesAndLengths) {
  EpochRec mixed = surveyEpoch(1000, {tracked(surveySat(1, true)), tracked(surveySat(2, false))});
  SatObs galileo = tracked(surveySat(9, true));
  galileo.system = satSystemGalileo;
  std::vector<SatObs> withOthers = sats(3, true);
  // The Galileo satellite goes between GPS ones, so skipping it must not disturb its neighbours.
  // With the signal-less one at the end also dropped, the length equals that of three satellites.
  withOthers.insert(withOthers.begin() + 1, galileo);
  withOthers.push_back(surveySat(12, true));  // no L1 signal at this epoch
  EpochRec others = surveyEpoch(1000, withOthers);
  EpochRec overfull = surveyEpoch(1000, sats(44, true));
  overfull.satCount = 60;  // more than a record holds: 44 are written
  EpochRec three = surveyEpoch(1000, sats(3, true));
  BasePosRec five = surveyPosition(1000, 0, 1.0, 5), none = surveyPosition(1000, 0, 1.0, 0);
  BasePosRec overlong = five;
  overlong.satCount = 200;
  IonoUtcRec iono{};
  EphRec eph = surveyEphemeris(7, 3);
  struct Case {
    const char* what;
    std::function<void(FILE*)> write;
    size_t length;
    uint8_t header[4];
  };
  // Record 17 is 21 bytes plus 48 per satellite and 24 more with L2: 21 + 3 * 72 = 237, and 21 +
  // 72 + 48 = 141. Record 11 is 82 bytes plus two per listed satellite. The header is 0x74, the
  // total length with its low byte first, and the record number; 3189 is 0x0C75, stored as 75 0C.
  const Case cases[] = {
      {"3 satellites", [&](FILE* f) { writeTRecord17(&three, f); }, 237, {0x74, 0xED, 0x00, 17}},
      {"one without L2", [&](FILE* f) { writeTRecord17(&mixed, f); }, 141, {0x74, 141, 0, 17}},
      {"GPS with signal only", [&](FILE* f) { writeTRecord17(&others, f); }, 237,
       {0x74, 0xED, 0x00, 17}},
      {"44 of 60", [&](FILE* f) { writeTRecord17(&overfull, f); }, 3189, {0x74, 0x75, 0x0C, 17}},
      {"5 listed", [&](FILE* f) { writeTRecord11(&five, f); }, 92, {0x74, 92, 0, 11}},
      {"none listed", [&](FILE* f) { writeTRecord11(&none, f); }, 82, {0x74, 82, 0, 11}},
      {"44 of 200 listed", [&](FILE* f) { writeTRecord11(&overlong, f); }, 170, {0x74, 170, 0, 11}},
      {"iono", [&](FILE* f) { writeTRecord15(&iono, f); }, 124, {0x74, 124, 0, 15}},
      {"ephemeris", [&](FILE* f) { writeTRecord21(&eph, f); }, 190, {0x74, 190, 0, 21}},
  };
  for (const Case& c : cases) {
    std::string bytes = simWrittenFile(c.write);
    // Stops at a wrong length, so the header loop cannot read past a short result.
    ASSERT_EQ(bytes.size(), c.length) << c.what;
    for (int k = 0; k < 4; ++k) EXPECT_EQ(uint8_t(bytes[k]), c.header[k]) << c.what << " byte " << k;
  }
  // The stored count must be the limited one, 44, or a reader would expect satellites that are not
  // there. It is the last byte of the 21-byte head here, and at offset 81 in record 11.
  EXPECT_EQ(uint8_t(simWrittenFile([&](FILE* f) { writeTRecord17(&overfull, f); })[20]), 44);
  EXPECT_EQ(uint8_t(simWrittenFile([&](FILE* f) { writeTRecord11(&overlong, f); })[81]), 44);
}

TEST(TextWriter, OneLinePerSatelliteAndNothingForTheTimeRecord) {
  // Number 200 is printed as a signed byte, 200 - 256 = -56, which the expected text records.
  EpochRec epoch = surveyEpoch(345600000.0, {surveySat(5, true), surveySat(200, false)});
  epoch.sats[0].elevation = 12.5;
  epoch.sats[0].l5CodeOffset = 1.5;
  epoch.sats[1].elevation = 45.0;
  epoch.sats[1].l5CodeOffset = -0.25;
  uint32_t timeRecord[2] = {345600, 2110};
  std::string text = simWrittenFile([&](FILE* f) {
    // The time record is passed both before and after the epoch, so output at either end would
    // break the literal comparison.
    writeRecord1Stub(timeRecord, f);
    writeTextEpoch(&epoch, f);
    writeRecord1Stub(timeRecord, f);
  });
  EXPECT_EQ(text,
            "345600000 2 5 12.50 1.500000\r\n"
            "345600000 2 -56 45.00 -0.250000\r\n");
  // An epoch without satellites gives no line at all, not even one with the time.
  EpochRec empty = surveyEpoch(345601000.0, {});
  EXPECT_EQ(simWrittenFile([&](FILE* f) { writeTextEpoch(&empty, f); }), "");
}

}  // namespace

// Each writer tells whether its bytes reached the stream: an unbuffered full disk takes none.
TEST(RecordFileWriters, TellWhetherTheirBytesWereTaken) {
  FILE* full = std::fopen("/dev/full", "wb");
  ASSERT_NE(full, nullptr);
  // With buffering, a short record would be accepted into memory and the failure would appear only
  // at a flush. Buffering must be switched off before the first write to the stream.
  std::setvbuf(full, nullptr, _IONBF, 0);
  TempDir dir;
  FILE* file = std::fopen(dir.file("out.dat").c_str(), "wb");
  ASSERT_NE(file, nullptr);
  // One satellite with its signal flag set gives both record 17 and the text writer something to
  // write; with an empty epoch the text writer would have no bytes to be refused.
  const EpochRec epoch = surveyEpoch(1000.0, {simSat(3, 0)});
  const EphRec eph = surveyEphemeris(3, 7);
  const BasePosRec pos = surveyPosition(1000, 4, 1.5);
  const IonoUtcRec iono{};
  const std::vector<std::pair<const char*, std::function<bool(FILE*)>>> writers = {
      {"record 17", [&](FILE* f) { return writeTRecord17(&epoch, f); }},
      {"record 21", [&](FILE* f) { return writeTRecord21(&eph, f); }},
      {"record 11", [&](FILE* f) { return writeTRecord11(&pos, f); }},
      {"record 15", [&](FILE* f) { return writeTRecord15(&iono, f); }},
      {"text", [&](FILE* f) { return writeTextEpoch(&epoch, f); }},
  };
  // The same writer must report success on the ordinary file and failure on the other two, so a
  // constant return value cannot pass.
  for (const auto& [name, write] : writers) {
    EXPECT_TRUE(write(file)) << name;
    EXPECT_FALSE(write(full)) << name;
    EXPECT_FALSE(write(nullptr)) << name;
  }
  std::fclose(file);
  std::fclose(full);
}
