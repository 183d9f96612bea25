/*
 * Builds survey files in memory as byte strings and checks what the reader makes of them. A test
 * joins framed records from the record writer and passes them to SurveyLoad::load with a station
 * index and options. It then checks the returned epoch count or negative error code, and the
 * globals the load fills: the epoch lists, base positions, ionosphere records, GPS ephemeris table
 * and data type marks. Index 0 fills the globals ending in 1, index 1 those ending in 2. Those
 * globals outlive a load, so tests that count ephemerides clear the table first. The last two
 * tests call the window and decimation functions directly.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "processor/survey/load_window.h"
#include "processor/survey/record_file_reader.h"
#include "tests/support/console_capture.h"
#include "tests/support/record_file_writer.h"
#include "tests/support/survey_fixtures.h"

namespace {

// Bounds are in seconds, while epoch times are in milliseconds. Equal bounds, such as 0 and 0,
// leave windowSet false, so no window applies.
LoadOptions windowOptions(int start, int end) {
  LoadOptions o{};
  o.windowSet = start != end;
  o.windowStart = start;
  o.windowEnd = end;
  return o;
}

LoadOptions decimateOptions(int interval) {
  LoadOptions o{};
  o.decimateSet = true;
  o.decimateInterval = interval;
  return o;
}

LoadOptions scenarioOptions() {
  LoadOptions o{};
  o.scenarioMode = true;
  return o;
}

// Compares a loaded satellite with the one written. The stored PRN must equal the table index that
// went in, and the double elevation and azimuth must repeat the raw values. The system, signal
// codes and fix flags are expected at fixed values whatever was written. The flags byte is left
// out because the loader adds slip bits of its own, which have their own tests.
void expectSameObservation(const SatObs& got, const SatObs& want) {
  EXPECT_EQ(got.tableIndex, want.tableIndex);
  EXPECT_EQ(got.prn, want.tableIndex);
  EXPECT_EQ(got.codeType, want.codeType);
  EXPECT_EQ(got.rawElevation, want.rawElevation);
  EXPECT_EQ(got.rawAzimuth, want.rawAzimuth);
  EXPECT_EQ(got.l1Snr, want.l1Snr);
  EXPECT_EQ(got.l1Code, want.l1Code);
  EXPECT_EQ(got.l1Phase, want.l1Phase);
  EXPECT_EQ(got.doppler, want.doppler);
  EXPECT_EQ(got.spare17, want.spare17);
  EXPECT_EQ(got.l2Snr, want.l2Snr);
  EXPECT_EQ(got.l2Phase, want.l2Phase);
  EXPECT_EQ(got.l2CodeOffset, want.l2CodeOffset);
  EXPECT_EQ(got.elevation, double(want.rawElevation));
  EXPECT_EQ(got.azimuth, double(want.rawAzimuth));
  EXPECT_EQ(got.system, 0u);
  EXPECT_EQ(got.signalCodes[0], 0u);
  EXPECT_EQ(got.signalCodes[1], 2u);
  EXPECT_EQ(got.fixFlags, 0);
}

TEST(RecordFileWriter, FramesFollowTheRecordLayout) {
  EpochRec epoch = surveyEpoch(1000, {surveySat(1, true), surveySat(2, true), surveySat(3, true)});
  std::string r17 = record17(epoch);
  // The length covers the whole record: a 4-byte frame, a 17-byte epoch header and 72 bytes for
  // each of these satellites. 237 is 0x00ED, stored low byte first in bytes 1 and 2, with the type
  // in byte 3.
  ASSERT_EQ(r17.size(), 237u);  // 21 + 3 x 72
  EXPECT_EQ(uint8_t(r17[0]), 0x74);
  EXPECT_EQ(uint8_t(r17[1]), 0xED);
  EXPECT_EQ(uint8_t(r17[2]), 0x00);
  EXPECT_EQ(uint8_t(r17[3]), 17);
  // The first satellite block starts at offset 21, so the marker is the fourth byte of its block.
  EXPECT_EQ(uint8_t(r17[24]), 3);  // the block's marker
  std::string r11 = record11(surveyPosition(0, 4, 1.0, 5));
  // The explicit length 4 is needed because the high length byte is zero and would otherwise end
  // the string after two characters.
  EXPECT_EQ(r11.substr(0, 4), std::string("\x74\x5C\x00\x0B", 4));  // 92 bytes
  EXPECT_EQ(r11.size(), 92u);
  EXPECT_EQ(record21(surveyEphemeris(3, 1)).substr(0, 4), std::string("\x74\xBE\x00\x15", 4));
  EXPECT_EQ(record21(surveyEphemeris(3, 1)).size(), 190u);
  IonoUtcRec iono{};
  // 0x7C is 124: the 4-byte frame, 14 doubles of 8 bytes and the 8 tail bytes.
  EXPECT_EQ(record15(iono).substr(0, 4), std::string("\x74\x7C\x00\x0F", 4));
}

// Loads one record of each kind the loader stores and compares the fields exactly, without
// tolerance, since the doubles must pass through unchanged. Index 1 is used because an ordinary
// load for station 1 skips ephemerides. The third epoch is written at 102000.4 ms and comes back
// as 102000, so the fraction is not kept in the stored time.
TEST(RecordFile, RoundTripOfEveryRecordKind) {
  ConsoleCapture console;
  SurveyLoad survey;
  std::vector<EpochRec> epochs = {
      surveyEpoch(100000, {surveySat(5, true), surveySat(12, false)}, -0.5),
      surveyEpoch(101000, {surveySat(5, true), surveySat(12, false), surveySat(31, true)}),
      surveyEpoch(102000.4, {surveySat(12, false)}),
  };
  BasePosRec pos = surveyPosition(100000, 4, 1.5, 4);
  IonoUtcRec iono{};
  // Gives each parameter a different value, so that swapped or shifted fields show up: param[0] is
  // 1e-8 and param[1] is 2e-8 - 1.
  for (int i = 0; i < 14; ++i) iono.param[i] = 1e-8 * (i + 1) - i;
  for (int i = 0; i < 8; ++i) iono.tail[i] = uint8_t(0xA0 + i);
  EphRec eph = surveyEphemeris(12, 77);

  std::string bytes = record11(pos) + record15(iono) + record21(eph);
  for (const EpochRec& e : epochs) bytes += record17(e);
  // The result counts epochs only; the three records before them add nothing to it.
  ASSERT_EQ(survey.load(bytes, 1), 3);

  EXPECT_EQ(survey.times(1), (std::vector<double>{100000, 101000, 102000}));
  EXPECT_EQ(epochTail2->time, 102000);
  EXPECT_EQ(epochTail2->next, nullptr);
  EXPECT_EQ(epochHead2->previous, nullptr);
  EXPECT_EQ(epochHead2->next->previous, epochHead2);
  int n = 0;
  // The check of the times above has already fixed the list at three entries, but it does not stop
  // the test on failure. The satellite count is asserted before the inner loop because it bounds
  // the indexing of both arrays.
  for (EpochRec* e = epochHead2; e; e = e->next, ++n) {
    ASSERT_EQ(e->satCount, epochs[n].satCount);
    EXPECT_EQ(e->clock, epochs[n].clock);
    EXPECT_EQ(e->gloCount, 0);
    EXPECT_EQ(e->enabled, 1);
    for (int i = 0; i < e->satCount; ++i) expectSameObservation(e->sats[i], epochs[n].sats[i]);
  }

  EXPECT_EQ(basePos2.latitude, pos.latitude);
  EXPECT_EQ(basePos2.longitude, pos.longitude);
  EXPECT_EQ(basePos2.height, pos.height);
  EXPECT_EQ(basePos2.value4, pos.value4);
  EXPECT_EQ(basePos2.value9, pos.value9);
  EXPECT_EQ(basePos2.quality, 1.5);
  EXPECT_EQ(basePos2.time, 100000u);
  EXPECT_EQ(basePos2.posType, 4);
  ASSERT_EQ(basePos2.satCount, 4);
  EXPECT_EQ(0, std::memcmp(basePos2.satList1, pos.satList1, 4));
  EXPECT_EQ(0, std::memcmp(basePos2.satList2, pos.satList2, 4));

  EXPECT_EQ(ionoUtc2.present, 1);
  for (int i = 0; i < 14; ++i) EXPECT_EQ(ionoUtc2.param[i], iono.param[i]);
  EXPECT_EQ(0, std::memcmp(ionoUtc2.tail, iono.tail, 8));

  // In an ordinary load for station 2 the table is indexed by the PRN itself.
  const GpsEphEntry& entry = gpsEphTable[12];
  ASSERT_EQ(entry.count, 1);
  const EphRec& got = entry.eph[0];
  EXPECT_EQ(got.prn, 12);
  EXPECT_EQ(got.sourceByte, eph.sourceByte);
  EXPECT_EQ(got.week, eph.week);
  EXPECT_EQ(got.iodc, eph.iodc);
  EXPECT_EQ(got.recordByte, eph.recordByte);
  EXPECT_EQ(got.iode, eph.iode);
  EXPECT_EQ(got.transmissionTime, eph.transmissionTime);
  EXPECT_EQ(got.toc, eph.toc);
  EXPECT_EQ(got.toe, eph.toe);
  const double gotValues[] = {got.tgd, got.af2, got.af1, got.af0, got.crs, got.deltaN, got.m0,
                              got.cuc, got.e, got.cus, got.sqrtA, got.cic, got.omega0, got.cis,
                              got.i0, got.crc, got.omega, got.omegaDot, got.idot};
  const double wantValues[] = {eph.tgd, eph.af2, eph.af1, eph.af0, eph.crs, eph.deltaN, eph.m0,
                               eph.cuc, eph.e, eph.cus, eph.sqrtA, eph.cic, eph.omega0, eph.cis,
                               eph.i0, eph.crc, eph.omega, eph.omegaDot, eph.idot};
  for (int i = 0; i < 19; ++i) EXPECT_EQ(gotValues[i], wantValues[i]) << i;
  EXPECT_EQ(got.flags, eph.flags);
  EXPECT_EQ(got.companion, nullptr);
  EXPECT_EQ(console.output(), "");
}

// Bit 0x02 is the L1 slip and 0x04 the L2 slip. The first epoch always starts with an L1 slip, and
// with an L2 slip too if the satellite has L2 data. A gap sets both bits even without L2, but only
// when longer than 600000 ms: 700000 - 100000 is not enough, 700001 - 100000 is. The last case
// gets both on its first epoch, as if the previous epoch had been at time 0.
TEST(RecordFile, SlipFlagsFromGapsAndTheInitialCarry) {
  struct Case {
    const char* what;
    std::vector<double> times;  // one satellite, PRN 7, each epoch
    bool withL2;
    std::vector<uint8_t> slips;  // the slip bits of each loaded epoch
  } cases[] = {
      {"first epoch: L1 slip from the carry", {100000, 101000}, false, {0x02, 0}},
      {"first epoch with L2: both", {100000, 101000}, true, {0x06, 0}},
      {"600 s gap is not a gap", {100000, 700000}, false, {0x02, 0}},
      {"longer gap slips both", {100000, 700001}, false, {0x02, 0x06}},
      {"first epoch after 600 s of week", {600001, 601000}, false, {0x06, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SurveyLoad survey;
    std::string bytes;
    for (double t : c.times) bytes += record17(surveyEpoch(t, {surveySat(7, c.withL2)}));
    ASSERT_EQ(survey.load(bytes), int(c.times.size()));
    size_t i = 0;
    for (EpochRec* e = survey.head(); e; e = e->next, ++i)
      EXPECT_EQ(e->sats[0].flags & 0x06, c.slips[i]) << i;
  }
}

// With a 30 s interval the epoch at 45 s is dropped, since 45 leaves a remainder of 15. Its slip
// bits must reappear on the satellite's next kept epoch at 60 s, or the break in phase would go
// unnoticed. The initial slip belongs to the epoch at 30 s, so the first case expects 0 at 60 s.
TEST(RecordFile, DecimationDropsEpochsAndCarriesTheirSlips) {
  struct Case {
    uint8_t slipAt45s;
    bool withL2;
    uint8_t slipsAt60s;
  } cases[] = {{0, false, 0}, {0x02, false, 0x02}, {0x04, true, 0x04}, {0x06, true, 0x06}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.slipAt45s));
    SurveyLoad survey;
    std::string bytes = record17(surveyEpoch(30000, {surveySat(3, c.withL2)})) +
                        record17(surveyEpoch(45000, {surveySat(3, c.withL2, c.slipAt45s)})) +
                        record17(surveyEpoch(60000, {surveySat(3, c.withL2)}));
    ASSERT_EQ(survey.load(bytes, 0, decimateOptions(30)), 2);
    EXPECT_EQ(survey.times(), (std::vector<double>{30000, 60000}));
    EXPECT_EQ(epochTail1->sats[0].flags & 0x06, c.slipsAt60s);
  }
}

// The time falls from 604799 s to 1 s, which the window check must take as 604801 s. With the
// window open from 604800 s, the first epoch is outside and the second inside, yet the second
// keeps its own time of 1000 ms. An end of 0 sets no upper limit.
TEST(RecordFile, WeekCrossingCountsForTheWindowButNotForTheStoredTime) {
  SurveyLoad survey;
  std::string bytes = record17(surveyEpoch(604799000, {surveySat(1, false)})) +
                      record17(surveyEpoch(1000, {surveySat(1, false)}));
  ASSERT_EQ(survey.load(bytes, 0, windowOptions(604800, 0)), 1);
  EXPECT_EQ(survey.times(), std::vector<double>{1000});
  EXPECT_EQ(epochHead1, epochTail1);
}

TEST(RecordFile, WindowMovedIntoThePreviousWeekStillLoads) {
  // -c600000,1000 with data from the start of the week: the start lands at -4800 s.
  SurveyLoad survey;
  std::string bytes;
  for (double t : {500000.0, 1000000.0, 1500000.0}) bytes += record17(surveyEpoch(t, {surveySat(2, false)}));
  // The upper bound is inclusive: the epoch at exactly 1000 s stays and the one at 1500 s goes.
  ASSERT_EQ(survey.load(bytes, 0, windowOptions(600000, 1000)), 2);
  EXPECT_EQ(survey.times(), (std::vector<double>{500000, 1000000}));
}

// The epoch at 1000 s is rejected by the window, and its record serves again for the epoch at 2000
// s. The rejected epoch had three satellites with L2, the kept one has a single satellite without
// it. Any value left over would show in the L2 fields of sats[0] or in the entries beyond
// satCount.
TEST(RecordFile, AReusedEpochRecordStartsEmpty) {
  SurveyLoad survey;
  std::string bytes =
      record17(surveyEpoch(1000000, {surveySat(4, true), surveySat(5, true), surveySat(6, true)})) +
      record17(surveyEpoch(2000000, {surveySat(9, false)}));
  ASSERT_EQ(survey.load(bytes, 0, windowOptions(2000, 0)), 1);
  ASSERT_EQ(survey.times(), std::vector<double>{2000000});
  const EpochRec& e = *epochHead1;
  EXPECT_EQ(e.satCount, 1);
  EXPECT_EQ(e.sats[0].prn, 9);
  EXPECT_EQ(e.sats[0].l2Snr, 0.0);
  EXPECT_EQ(e.sats[0].l2Phase, 0.0);
  EXPECT_EQ(e.sats[1].prn, 0);
  EXPECT_EQ(e.sats[1].l1Code, 0.0);
  EXPECT_EQ(e.sats[2].l2CodeOffset, 0.0);
}

// The rejected epoch is the last one here, so no later epoch can take over its record. It must be
// unlinked at the end of the load, with the tail moved back to the epoch at 2000 ms and that
// epoch's next pointer cleared.
TEST(RecordFile, TheLastRejectedRecordIsRemoved) {
  SurveyLoad survey;
  std::string bytes;
  for (double t : {1000.0, 2000.0, 3000.0}) bytes += record17(surveyEpoch(t, {surveySat(2, false)}));
  ASSERT_EQ(survey.load(bytes, 0, windowOptions(1, 2)), 2);
  EXPECT_EQ(survey.times(), (std::vector<double>{1000, 2000}));
  EXPECT_EQ(epochTail1->time, 2000);
  EXPECT_EQ(epochTail1->next, nullptr);
}

// A load without epochs returns 0, which is a success, and leaves both list pointers null while
// still storing the position and the parameters.
TEST(RecordFile, PositionAndParametersAloneLoadNoEpoch) {
  SurveyLoad survey;
  IonoUtcRec iono{};
  iono.param[0] = 1;
  ASSERT_EQ(survey.load(record11(surveyPosition(5000, 4, 2.0)) + record15(iono)), 0);
  EXPECT_EQ(epochHead1, nullptr);
  EXPECT_EQ(epochTail1, nullptr);
  EXPECT_EQ(basePos1.posType, 4);
  EXPECT_EQ(ionoUtc1.present, 1);
}

// The type is taken from the low three bits of the raw byte: 0x0C & 7 is 4, and 5 and 6 become 0.
// Among type-4 records a smaller quality value wins, so 2.0 replaces 3.0 but not the reverse. A
// type-0 record does not displace a type-4 one, even with a better quality.
TEST(RecordFile, PositionKeepsTheBestFix) {
  struct Pos {
    uint8_t rawType;
    double quality;
  };
  struct Case {
    std::vector<Pos> records;
    uint8_t storedType;
    double storedQuality;
  } cases[] = {
      {{{0, 5.0}}, 0, 5.0},
      {{{0, 5.0}, {0, 6.0}}, 0, 6.0},            // a type-0 record gives way to any record
      {{{4, 3.0}, {4, 2.0}}, 4, 2.0},
      {{{4, 2.0}, {4, 3.0}}, 4, 2.0},
      {{{4, 2.0}, {0, 1.0}}, 4, 2.0},
      {{{0x0C, 2.0}}, 4, 2.0},                    // low three bits 4
      {{{5, 2.0}, {6, 1.0}}, 0, 1.0},             // anything else is type 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.records.size());
    SurveyLoad survey;
    std::string bytes;
    uint32_t t = 10000;
    for (const Pos& p : c.records) bytes += record11(surveyPosition(t += 1000, p.rawType, p.quality));
    ASSERT_EQ(survey.load(bytes), 0);
    EXPECT_EQ(basePos1.posType, c.storedType);
    EXPECT_EQ(basePos1.quality, c.storedQuality);
  }
}

// Each load first clears the position and ionosphere record of its own station and leaves the
// other station's alone.
TEST(RecordFile, AStationLoadEmptiesItsOwnRecords) {
  SurveyLoad survey;
  basePos1.posType = 4;
  basePos2.posType = 4;
  ionoUtc1.present = 1;
  ionoUtc2.present = 1;
  gpsEphTable[3].count = 1;
  ASSERT_EQ(survey.load(record17(surveyEpoch(1000, {surveySat(2, false)})), 1), 1);
  EXPECT_EQ(basePos2.posType, 0);
  EXPECT_EQ(ionoUtc2.present, 0);
  EXPECT_EQ(basePos1.posType, 4);
  EXPECT_EQ(ionoUtc1.present, 1);
  EXPECT_EQ(gpsEphTable[3].count, 1);  // station 2 keeps the table
  // A load for station 1 also empties the GPS ephemeris table. Station 2 therefore has to be
  // loaded after station 1, or its ephemerides would be lost.
  ASSERT_EQ(survey.load(record17(surveyEpoch(1000, {surveySat(2, false)})), 0), 1);
  EXPECT_EQ(basePos1.posType, 0);
  EXPECT_EQ(ionoUtc1.present, 0);
  EXPECT_EQ(gpsEphTable[3].count, 0);
}

// An ordinary load takes ephemerides from station 2 only, while scenario mode takes them from
// both. To keep the two sets apart in one table, station 2 is then moved up by 32: PRN 9 goes to
// entry 41, and the stored PRN becomes 41 as well.
TEST(RecordFile, EphemeridesByStationAndMode) {
  struct Case {
    const char* what;
    uint16_t station;
    bool scenario;
    int storedAt;  // -1: nowhere
  } cases[] = {
      {"station 1 skips them", 0, false, -1},
      {"station 2", 1, false, 9},
      {"station 1 in scenario mode", 0, true, 9},
      {"station 2 in scenario mode: PRN + 32", 1, true, 41},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SurveyLoad survey;
    // A load for station 2 does not empty the table, so entries of the previous case would be
    // counted again.
    clearGpsEphTable();
    LoadOptions options{};
    options.scenarioMode = c.scenario;
    ASSERT_EQ(survey.load(record21(surveyEphemeris(9, 5)), c.station, options), 0);
    // Summing over the whole table also catches an ephemeris stored under a wrong index.
    int total = 0;
    for (const GpsEphEntry& e : gpsEphTable) total += e.count;
    EXPECT_EQ(total, c.storedAt < 0 ? 0 : 1);
    if (c.storedAt >= 0) {
      EXPECT_EQ(gpsEphTable[c.storedAt].eph[0].prn, c.storedAt);
    }
  }
}

// A record is a repeat when its IODC equals that of the last one stored for the satellite. Such a
// record raises repeatCount and takes no new entry. When a satellite's entries are full, further
// records are dropped and the earliest ones stay, so the last entry holds IODC 100 + maxEphPerSat
// - 1. The epoch at the end shows that loading goes on after the table is full.
TEST(RecordFile, EphemerisRepeatsAndTheTableLimit) {
  SurveyLoad survey;
  clearGpsEphTable();
  std::string bytes = record21(surveyEphemeris(4, 10)) + record21(surveyEphemeris(4, 10)) +
                      record21(surveyEphemeris(4, 11)) + record21(surveyEphemeris(4, 10));
  for (uint16_t iodc = 100; iodc < 100 + 172; ++iodc) bytes += record21(surveyEphemeris(6, iodc));
  bytes += record21(surveyEphemeris(70, 1));  // scenario index 102: beyond the table
  bytes += record17(surveyEpoch(1000, {surveySat(2, false)}));
  ASSERT_EQ(survey.load(bytes, 1), 1);
  EXPECT_EQ(gpsEphTable[4].count, 3);        // 10, 11, 10: only the last IODC counts
  EXPECT_EQ(gpsEphTable[4].repeatCount, 1);
  EXPECT_EQ(gpsEphTable[4].eph[2].iodc, 10);
  EXPECT_EQ(gpsEphTable[6].count, maxEphPerSat);
  EXPECT_EQ(gpsEphTable[6].eph[maxEphPerSat - 1].iodc, 100 + maxEphPerSat - 1);
  EXPECT_EQ(gpsEphTable[70].count, 1);

  clearGpsEphTable();
  // In scenario mode station 2 adds 32 to the PRN, so 70 gives 102. The record must be skipped
  // without a write past the table, and the load still succeeds.
  ASSERT_EQ(survey.load(record21(surveyEphemeris(70, 1)), 1, scenarioOptions()), 0);
  int total = 0;
  for (const GpsEphEntry& e : gpsEphTable) total += e.count;
  EXPECT_EQ(total, 0);
}

// The ephemeris fields take the first 176 payload bytes and the trailer the 10 after them, 186 in
// all. A payload of exactly 176 bytes is accepted with a zero trailer, and one of 100 bytes adds
// no entry.
TEST(RecordFile, EphemerisTrailerOnlyWithTheLongPayload) {
  SurveyLoad survey;
  clearGpsEphTable();
  std::string full = record21(surveyEphemeris(8, 1));
  std::string payload = full.substr(4);
  payload[176] = char(0x5A);
  std::string withTrailer = recordFrame(21, payload);
  std::string tooShort = recordFrame(21, payload.substr(0, 100));
  EphRec second = surveyEphemeris(8, 2);
  std::string secondPayload = record21(second).substr(4, 176);
  ASSERT_EQ(survey.load(withTrailer + tooShort + recordFrame(21, secondPayload), 1), 0);
  ASSERT_EQ(gpsEphTable[8].count, 2);
  EXPECT_EQ(gpsEphTable[8].eph[0].trailer[0], 0x5A);
  EXPECT_EQ(gpsEphTable[8].eph[1].trailer[0], 0);
  EXPECT_EQ(gpsEphTable[8].eph[1].idot, second.idot);
}

// The payload must be exactly 120 bytes, so one byte less and one byte more are both tried. The
// skipped records are still consumed by their length, or the epoch after them would not be found.
TEST(RecordFile, IonoUtcOfAnotherLengthIsSkipped) {
  SurveyLoad survey;
  std::string bytes = recordFrame(15, std::string(119, '\1')) + recordFrame(15, std::string(121, '\1')) +
                      record17(surveyEpoch(1000, {surveySat(2, false)}));
  ASSERT_EQ(survey.load(bytes), 1);
  EXPECT_EQ(ionoUtc1.present, 0);
}

// The kept satellites are packed together, so satellite 7, fourth in the file, lands in sats[1].
// The blocks of 40 and 33 must still be read past in full for it to decode correctly.
TEST(RecordFile, SatellitesAbove32AreLeftOut) {
  SurveyLoad survey;
  std::string bytes = record17(surveyEpoch(
      1000, {surveySat(5, false), surveySat(40, true), surveySat(33, false), surveySat(7, true)}));
  ASSERT_EQ(survey.load(bytes), 1);
  ASSERT_EQ(epochHead1->satCount, 2);
  expectSameObservation(epochHead1->sats[0], surveySat(5, false));
  expectSameObservation(epochHead1->sats[1], surveySat(7, true));
}

// Checks which data types a satellite is marked with, from its flags and code type. The code type
// bits choose between C/A and P on each frequency, and cross correlation takes precedence over P
// on L2. An L2 type also needs flag 0x20. With marker 0 the code type in the file is ignored: 5 is
// stored as 2.
TEST(RecordFile, CodeTypesSeen) {
  struct Case {
    uint8_t flags, codeType, marker;
    std::vector<int> seen;  // DataType values
    uint8_t storedCodeType;
  } cases[] = {
      {0x10, 0, 3, {dataL1Ca}, 0},
      {0x40, codeL1P, 3, {dataL1P}, codeL1P},
      {0x00, 0, 3, {}, 0},
      {0x21, 0, 3, {dataL2Ca}, 0},
      {0x21, codeL2P, 3, {dataL2P}, codeL2P},
      {0x21, codeL2CrossCorrelation | codeL2P, 3, {dataL2CrossCorrelation}, 6},
      {0x01, codeL2P, 3, {}, codeL2P},                  // L2 without its valid flag
      {0x31, codeL1P | codeL2P, 3, {dataL1P, dataL2P}, 3},
      {0x00, 5, 0, {dataL1Ca}, codeL2P},                // marker 0: code type 2, L1 code valid
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.flags) * 1000 + c.codeType * 10 + c.marker);
    SurveyLoad survey;
    SatObs sat = surveySat(11, false);
    sat.flags = c.flags;
    sat.codeType = c.codeType;
    // The payload is put together by hand so that the marker can be chosen.
    std::string payload = epochHeader17(1000, 0, 1) + satBlock17(sat, c.marker);
    ASSERT_EQ(survey.load(recordFrame(17, payload)), 1);
    std::vector<int> seen;
    for (int t = 0; t < dataTypeCount; ++t)
      if (dataTypes[0][11][t]) seen.push_back(t);
    EXPECT_EQ(seen, c.seen);
    EXPECT_EQ(epochHead1->sats[0].codeType, c.storedCodeType);
    if (c.marker == 0) {
      EXPECT_EQ(epochHead1->sats[0].flags & obsL1CodeValid, obsL1CodeValid);
    }
  }
}

// Puts each record between two good epochs. The second epoch is found only if the reader consumes
// exactly the right number of bytes, so a result of 2 proves the size rule. Types 8, 9, 101 and
// 102 carry a length of 0 here, so their size must come from the type. For type 102 it is 16 + 1 +
// 2 x 34 = 85 bytes after the frame.
TEST(RecordFile, OtherRecordTypesAreConsumedByTheirLayout) {
  struct Case {
    const char* what;
    std::string record;
  } cases[] = {
      {"8-bit length", recordFrame(16, std::string(30, 'x'), 3)},
      {"8-bit length, high-numbered type", recordFrame(120, std::string(12, 'x'))},
      {"16-bit length", recordFrame(27, std::string(600, 't'))},
      {"16-bit length, type 112", recordFrame(112, std::string(300, 't'))},
      {"type 8: 20 bytes", rawFrame(0, 0, 8, std::string(20, 't'))},
      {"type 9: 5 bytes", rawFrame(0, 0, 9, std::string(5, 't'))},
      {"type 101: 42 bytes", rawFrame(0, 0, 101, std::string(42, 't'))},
      {"type 102: 16 bytes, a count, 34 per count",
       rawFrame(0, 0, 102, std::string(16, 't') + "\x02" + std::string(68, 't'))},
      {"length below the frame", rawFrame(2, 0, 16, "")},
      {"an unknown type consumes nothing: a record follows its frame", rawFrame(9, 0, 77, "")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SurveyLoad survey;
    std::string bytes = record17(surveyEpoch(1000, {surveySat(2, false)})) + c.record +
                        record17(surveyEpoch(2000, {surveySat(2, false)}));
    EXPECT_EQ(survey.load(bytes), 2);
  }
}

TEST(RecordFile, ObservationsAreFramedByTheirSatelliteCount) {
  // Four satellites with L2: 21 + 4 x 72 = 309 bytes, whatever the frame's length bytes say.
  const EpochRec first = surveyEpoch(1000, {surveySat(2, true), surveySat(4, true),
                                            surveySat(6, true), surveySat(8, true)});
  const std::string payload = record17(first).substr(4);
  ASSERT_EQ(payload.size() + 4, 309u);
  const std::string next = record17(surveyEpoch(2000, {surveySat(2, false)}));
  struct Case {
    const char* what;
    uint8_t low, high;
  } cases[] = {
      {"as written", 309 & 0xFF, 309 >> 8},
      {"high length byte 0", 309 & 0xFF, 0},
      {"length 0", 0, 0},
      {"length 0xFFFF", 0xFF, 0xFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SurveyLoad survey;
    // 309 is 0x0135, so clearing the high byte leaves a stated length of 53. In all the cases the
    // reader must still consume 309 bytes, which the epoch following at 2000 ms confirms.
    ASSERT_EQ(survey.load(rawFrame(c.low, c.high, 17, payload) + next), 2);
    ASSERT_EQ(epochHead1->satCount, 4);
    expectSameObservation(epochHead1->sats[3], first.sats[3]);
    EXPECT_EQ(epochHead1->next->time, 2000.0);
  }
}

// After the 4 frame bytes of type 77 the reader expects a new frame and meets 'x' instead of 0x74.
// The load fails with -3, and the epoch already loaded is released with the list.
TEST(RecordFile, AnUnknownTypeMakesItsPayloadTheNextFrame) {
  ConsoleCapture console;
  SurveyLoad survey;
  const std::string good = record17(surveyEpoch(1000, {surveySat(2, false)}));
  EXPECT_EQ(survey.load(good + recordFrame(77, std::string(9, 'x')) + good), -3);
  EXPECT_EQ(console.output(), "PREAMBLE ERROR : During survey data load\n");
  EXPECT_TRUE(survey.fileClosedByReader);
  EXPECT_EQ(epochHead1, nullptr);
}

// The count is payload byte 77, and two lists of that many bytes follow from byte 78. Of 50
// entries the first 44 of each list are kept. The second list starts after all 50 bytes of the
// first, so satList2[0] is 1 and not 144.
TEST(RecordFile, PositionWithMoreThan44EntriesOrAShortPayload) {
  SurveyLoad survey;
  BasePosRec big = surveyPosition(1000, 4, 3.0, 0);
  std::string payload = record11(big).substr(4);
  payload[77] = 50;
  for (int i = 0; i < 100; ++i) payload += char(i < 50 ? 100 + i : 1 + (i - 50));
  // The fixed part needs 78 bytes, so this payload of 70 is skipped although its quality of 1.0 is
  // better than the stored 3.0.
  std::string shortPos = recordFrame(11, record11(surveyPosition(2000, 4, 1.0, 3)).substr(4, 70));
  // Ten entries need 78 + 20 bytes and only 78 + 15 are there, so this record is skipped as well.
  std::string shortLists = record11(surveyPosition(3000, 4, 0.5, 10)).substr(4, 78 + 15);
  ASSERT_EQ(survey.load(recordFrame(11, payload) + shortPos + recordFrame(11, shortLists)), 0);
  EXPECT_EQ(basePos1.quality, 3.0);
  ASSERT_EQ(basePos1.satCount, basePosListSize);
  EXPECT_EQ(basePos1.satList1[43], 143);
  EXPECT_EQ(basePos1.satList2[0], 1);
  EXPECT_EQ(basePos1.satList2[43], 44);
  EXPECT_EQ(basePos1.week, 0);
}

TEST(RecordFile, FatalErrorsFreeTheListsAndCloseTheFile) {
  // Satellite numbers wrap after 32, so that all the blocks stay in the range the loader keeps and
  // the count alone decides the outcome.
  auto epochWith = [](int sats) {
    std::string payload = epochHeader17(5000, 0, uint8_t(sats));
    for (int i = 0; i < sats; ++i) payload += satBlock17(surveySat(uint8_t(1 + i % 32), false));
    return recordFrame(17, payload);
  };
  std::string good = record17(surveyEpoch(1000, {surveySat(2, false)}));
  struct Case {
    std::string bytes;
    int code;
    const char* message;
  } cases[] = {
      {"x", -3, "PREAMBLE ERROR : During survey data load\n"},
      {good + "\x75", -3, "PREAMBLE ERROR : During survey data load\n"},
      {good + epochWith(45), -6, "FATAL ERROR : Insufficient Channels in Tessio Processor\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    ConsoleCapture console;
    SurveyLoad survey;
    epochHead1 = epochListOp(nullptr, 0);  // station 1's list is released too
    epochTail1 = epochHead1;
    EXPECT_EQ(survey.load(c.bytes, 1), c.code);
    EXPECT_EQ(console.output(), c.message);
    EXPECT_TRUE(survey.fileClosedByReader);
    EXPECT_EQ(epochHead1, nullptr);
    EXPECT_EQ(epochHead2, nullptr);
    EXPECT_EQ(epochTail2, nullptr);
  }
  // 44 satellites is the largest epoch accepted; 45 is fatal.
  SurveyLoad survey;
  EXPECT_EQ(survey.load(good + epochWith(44)), 2);
}

int allocationsBeforeFailure = 0;
// Succeeds as many times as the counter says and then returns null. The counter keeps falling
// below zero, so it must be set again before each use.
void* failingAlloc(size_t size) { return allocationsBeforeFailure-- > 0 ? std::malloc(size) : nullptr; }

// The first epoch gets its memory and the second does not. The load returns -1 and also releases
// the epoch it had already built.
TEST(RecordFile, NoMemoryForAnEpochIsFatal) {
  ConsoleCapture console;
  SurveyLoad survey;
  allocationsBeforeFailure = 1;
  setEpochAllocator(failingAlloc, std::free);
  std::string bytes = record17(surveyEpoch(1000, {surveySat(2, false)})) +
                      record17(surveyEpoch(2000, {surveySat(2, false)}));
  // EXPECT rather than ASSERT, so that the allocator is reset on the next line even if this check
  // fails.
  EXPECT_EQ(survey.load(bytes), -1);
  setEpochAllocator(nullptr, nullptr);
  EXPECT_EQ(console.output(), "FATAL ERROR : Insufficient RAM for memory allocation\n");
  EXPECT_EQ(epochHead1, nullptr);
  EXPECT_TRUE(survey.fileClosedByReader);
}

// The progress count covers records of any type, not just epochs: 2000 ionosphere records print
// two lines and load no epoch.
TEST(RecordFile, ProgressEveryThousandRecords) {
  ConsoleCapture console;
  SurveyLoad survey;
  std::string bytes;
  IonoUtcRec iono{};
  for (int i = 0; i < 2000; ++i) bytes += record15(iono);
  ASSERT_EQ(survey.load(bytes), 0);
  EXPECT_EQ(console.output(), "Loading record 1000\nLoading record 2000\n");
}

// The first record is in milliseconds, the bounds in seconds. A bound more than six days ahead of
// the first record moves back a week: 600000 - 604800 is -4800. A bound more than one day behind
// moves forward a week: 1000 becomes 605800. An end before its start also moves forward, so 50
// becomes 604850. A bound of 0 counts as not given and stays 0.
TEST(LoadWindow, AdjustedIntoTheWeekOfTheFirstRecord) {
  struct Case {
    uint32_t first;
    int start, end, wantStart, wantEnd;
  } cases[] = {
      {200000, 100, 50, 100, 604850},               // wraps over the end of the week
      {150000, 100, 200, 100, 200},
      {1000, 600000, 1000, -4800, 1000},            // start more than six days ahead
      {1000, 600000, 0, -4800, 0},
      {432000000, 1000, 2000, 605800, 606800},      // first record more than a day later
      {600000000, 0, 100, 0, 604900},               // end alone
      {1000, 0, 604000, 0, -800},
      {1000, 0, 0, 0, 0},
      {86400000 + 1000, 1, 0, 1, 0},                // exactly one day after: no move
  };
  for (const Case& c : cases) {
    int start, end;
    adjustLoadWindow(c.first, c.start, c.end, &start, &end);
    EXPECT_EQ(start, c.wantStart) << c.first << " " << c.start << " " << c.end;
    EXPECT_EQ(end, c.wantEnd) << c.first << " " << c.start << " " << c.end;
  }
}

// Both bounds are inclusive to the millisecond. The options decide whether a bound applies at all,
// while the adjusted values passed in say where it lies. So a start of 0 in the options leaves the
// lower side open even though 100 is passed.
TEST(LoadWindow, InsideAndDecimation) {
  LoadOptions o = windowOptions(100, 200);
  EXPECT_TRUE(insideLoadWindow(o, 100000, 100, 200));
  EXPECT_TRUE(insideLoadWindow(o, 200000, 100, 200));
  EXPECT_FALSE(insideLoadWindow(o, 99999, 100, 200));
  EXPECT_FALSE(insideLoadWindow(o, 200001, 100, 200));
  EXPECT_TRUE(insideLoadWindow(o, 1, -4800, 200));
  EXPECT_TRUE(insideLoadWindow(LoadOptions{}, 99, 100, 200));
  EXPECT_TRUE(insideLoadWindow(windowOptions(0, 200), 5, 100, 200));  // start < 1: open
  EXPECT_FALSE(droppedByDecimation(decimateOptions(30), 60000));
  EXPECT_TRUE(droppedByDecimation(decimateOptions(30), 45000));
  EXPECT_FALSE(droppedByDecimation(decimateOptions(0), 45000));  // no interval, no division
  EXPECT_FALSE(droppedByDecimation(LoadOptions{}, 45000));
}

}  // namespace
