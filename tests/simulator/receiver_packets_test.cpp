/*
 * Checks simulated receiver packets by a round trip: an emitter writes to a file, the bytes are
 * parsed into packets, paged ones are joined into a record, and a decoder turns the payload back
 * into fields. The helpers at the top carry out the first steps and fail the test when the framing
 * is wrong. Two pieces of state outlive a single call: the reply number, which the caller owns and
 * passes by pointer, and the slip counts, which are reset through a function. Sizes and page bytes
 * are also compared with worked numbers, because a round trip alone would not notice an emitter
 * and a decoder that share a mistake.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "h/sat_index.h"
#include "simulator/receiver_packets.h"
#include "tests/support/packet_parser.h"
#include "tests/support/sim_written_file.h"
#include "tests/support/survey_fixtures.h"

namespace {

std::vector<uint8_t> bytesOf(std::initializer_list<int> list) {
  return std::vector<uint8_t>(list.begin(), list.end());
}

// The packets one emitter call writes to a file, read back.
template <typename Emit>
PacketStream emitted(Emit emit) {
  // A parse fault is reported without stopping the test, and the stream is still returned, so the
  // caller's own checks run as well.
  PacketStream s = parsePackets(simWrittenFile([&](FILE* f) { emit(f); }));
  EXPECT_TRUE(s.clean) << s.fault;
  return s;
}

// Joins the pages of one emitter call and expects exactly one record. With none, an empty record
// is returned, so records[0] is not read out of range.
template <typename Emit>
PagedRecord onlyRecord(Emit emit) {
  PagedRecords r = assembleRecords(emitted(emit).packets);
  EXPECT_TRUE(r.ok) << r.fault;
  EXPECT_EQ(r.records.size(), 1u);
  return r.records.empty() ? PagedRecord{} : r.records[0];
}

// For messages that travel in a single packet without paging. The empty fallback keeps a missing
// packet from being indexed.
template <typename Emit>
Packet onlyPacket(Emit emit) {
  PacketStream s = emitted(emit);
  EXPECT_EQ(s.packets.size(), 1u);
  return s.packets.empty() ? Packet{} : s.packets[0];
}

// Numbers run from 1 to n, so n must stay within the 255 that the uint8_t cast can hold.
std::vector<SatObs> satellites(int n, bool withL2) {
  std::vector<SatObs> sats;
  for (int k = 1; k <= n; ++k) sats.push_back(surveySat(static_cast<uint8_t>(k), withL2));
  return sats;
}

// A satellite of record type 6 whose values the fixed-point fields hold exactly.
SatObs signalSat(uint8_t prn, uint32_t system, bool l2, bool l5) {
  SatObs s{};
  s.prn = prn;
  s.tableIndex = prn;
  s.system = system;
  s.channel = -7;
  // The fractions show truncation: 45.9 degrees must come back as 45, and 359.9 halved is 179.95,
  // which must come back as 179.
  s.elevation = 45.9;
  s.azimuth = 359.9;
  s.signalFlags[0] = 0x23;
  // Signal flags sit at indexes 0, 2 and 4 for L1, L2 and L5, while bands, codes and slip counters
  // below are packed at 0, 1 and 2. A zero flag means the signal is absent.
  s.signalFlags[2] = l2 ? 0x2B : 0;
  s.signalFlags[4] = l5 ? 0x23 : 0;
  const uint32_t bands[4] = {0, 1, 2, 0}, codes[4] = {23, 3, 8, 0};
  std::memcpy(s.bands, bands, sizeof bands);
  std::memcpy(s.signalCodes, codes, sizeof codes);
  s.l1Snr = 45.3;
  s.l2Snr = 30.05;  // 300.5 rounds up to 301
  s.l5Snr = 47.0;
  s.l1Code = 21234567.25;
  s.l2CodeOffset = 3.5;
  s.l5CodeOffset = -2.25;
  s.l1Phase = -111587654.375;
  s.l2Phase = -86951424.5;
  // The fraction is 1/16, a whole number of 1/32768 steps, so scaling by 2^15 loses nothing and
  // the phase can be compared with exact equality.
  s.l5Phase = -83325000.0625;
  s.slipCounters[0] = 1;
  s.slipCounters[1] = 2;
  s.slipCounters[2] = 3;
  return s;
}

// Every field of the records, as numbers, for comparing what was read with what was written.
std::vector<double> fieldsOf(const EphRec& e) {
  // Converting to double is exact for the integers here, as 32 bits or fewer fit its 53-bit
  // mantissa, so one vector comparison covers mixed types.
  return {double(e.prn), double(e.week), double(e.iodc), double(e.recordByte), double(e.iode),
          double(e.transmissionTime), double(e.toc), double(e.toe), e.tgd, e.af2, e.af1, e.af0,
          e.crs, e.deltaN, e.m0, e.cuc, e.e, e.cus, e.sqrtA, e.cic, e.omega0, e.cis, e.i0, e.crc,
          e.omega, e.omegaDot, e.idot, double(e.flags)};
}

// The orbit array and the clock blocks are appended in a fixed order, so a failure prints the
// position of the differing value. The subType is not compared.
std::vector<double> fieldsOf(const GalCompanionRec& c) {
  std::vector<double> v = {double(c.prn), double(c.week), double(c.transmissionTime),
                           double(c.issue), double(c.toe)};
  v.insert(v.end(), c.orbit, c.orbit + 15);
  v.insert(v.end(), {double(c.byte137), double(c.word138), double(c.byte140)});
  for (const GalClockBlock& k : c.clock) v.insert(v.end(), {double(k.issue), double(k.toc), k.af0, k.af1, k.af2, k.tgd});
  return v;
}

// Holds the raw words and bytes as well as the 14 values; subType is again left out.
std::vector<double> fieldsOf(const GloEphRec& g) {
  std::vector<double> v = {double(g.slot), double(g.word5), double(g.word7), double(g.word11),
                           double(g.byte13), double(g.byte14), double(g.byte15), double(g.time16)};
  v.insert(v.end(), g.bytes20, g.bytes20 + 6);
  v.insert(v.end(), g.values, g.values + 14);
  return v;
}

// The value is multiplied by 2^shift, one half is added, the result is floored, and its lowest
// bytes are stored with the high byte first. For 1.0 with shift 7 this gives 128, or 00 00 00 80.
TEST(ReceiverPackets, FixedPointFieldsRoundHalfUpAndKeepTheLowBytes) {
  struct Case {
    double value;
    int shift, bytes;
    std::vector<uint8_t> want;
  };
  // The negative halves fix the rounding direction: -0.5 + 0.5 floors to 0, while -0.75 + 0.5 =
  // -0.25 floors to -1, stored as FF. A NaN must give zero bytes.
  const Case cases[] = {
      {1.0, 7, 4, bytesOf({0x00, 0x00, 0x00, 0x80})},
      {-1.0, 8, 2, bytesOf({0xFF, 0x00})},
      {0.5, 0, 1, bytesOf({0x01})},
      {-0.5, 0, 1, bytesOf({0x00})},
      {-0.75, 0, 1, bytesOf({0xFF})},
      {21234567.25, 7, 4, bytesOf({0xA2, 0x01, 0xC3, 0xA0})},  // above 2^31: the low 4 bytes
      {-111587654.375, 15, 6, bytesOf({0xFC, 0xAC, 0xA7, 0x5C, 0xD0, 0x00})},
      {1099511627779.0, 0, 2, bytesOf({0x00, 0x03})},  // 2^40 + 3
      {std::nan(""), 15, 6, bytesOf({0, 0, 0, 0, 0, 0})},
      {1e300, 0, 2, bytesOf({0xFF, 0xFF})},  // clamped to the largest 64-bit value
  };
  for (const Case& c : cases) {
    uint8_t out[8] = {};
    uint8_t* end = putFixedBE(c.value, out, c.shift, c.bytes);
    // The returned pointer is one past the last byte written, which lets calls be chained to build
    // a packet.
    EXPECT_EQ(end, out + c.bytes);
    EXPECT_EQ(std::vector<uint8_t>(out, out + c.bytes), c.want) << c.value;
  }
  uint8_t out[12];
  const double one = 1.0;
  const uint32_t word = 0x01020304;
  // Eight bytes of double are followed directly by four of integer, both high byte first; 1.0 is
  // 3F F0 and six zeros in IEEE 754.
  EXPECT_EQ(putDoublesBE(1, out, &one), out + 8);
  EXPECT_EQ(putLongsBE(1, out + 8, &word), out + 12);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 12),
            bytesOf({0x3F, 0xF0, 0, 0, 0, 0, 0, 0, 0x01, 0x02, 0x03, 0x04}));
}

TEST(ReceiverPackets, PagesAndLengthsOfTheWorkedExamples) {
  resetEpochPacketSlipCounts();
  // Starts at 7 rather than 0, so that a number taken from anywhere else would show. The three
  // record emitters below take 7, 8 and 9 and leave 10.
  uint8_t reply = 7;
  EpochRec tenWithL2 = surveyEpoch(345600000.0, satellites(10, true));
  PagedRecord r0 = onlyRecord([&](FILE* f) { sendWRecord0(&tenWithL2, f, nullptr, &reply); });
  // 17 bytes of header, 10 satellites of 30 and 10 L2 parts of 13 make 17 + 300 + 130 = 447.
  EXPECT_EQ(r0.payload.size(), 447u);
  // The high half of the page byte is the page number and the low half the page count: 1 of 2,
  // then 2 of 2.
  EXPECT_EQ(r0.pageBytes, bytesOf({0x12, 0x22}));
  // Each page spends 4 bytes of its data on paging, so the record bytes are 244 + 203 = 447.
  EXPECT_EQ(r0.lengths, (std::vector<size_t>{248, 207}));
  EXPECT_EQ(r0.reply, 7);
  EXPECT_EQ(r0.flags, 0x03);

  EpochRec noSignal = surveyEpoch(1000.0, satellites(3, true));  // signal flags all 0
  PagedRecord r6 = onlyRecord([&](FILE* f) { sendWRecord6(&noSignal, f, nullptr, &reply); });
  // With no satellite carrying a signal, only the 12-byte header is left, and its first byte
  // states that length.
  EXPECT_EQ(r6.payload.size(), 12u);
  EXPECT_EQ(r6.payload[0], 12);
  EXPECT_EQ(r6.payload[10], 0) << "satellite count";
  EXPECT_EQ(r6.pageBytes, bytesOf({0x11}));
  EXPECT_EQ(r6.flags, 0x00);
  EXPECT_EQ(r6.reply, 8);

  BasePosRec four = surveyPosition(1000, 4, 1.5, 4);
  PacketStream pos = emitted([&](FILE* f) { emitPositionPacket(&four, f, nullptr, &reply); });
  ASSERT_EQ(pos.packets.size(), 1u);
  // 82 bytes without satellites, paging bytes included, plus two lists of 4 bytes. The second byte
  // is the page byte, 1 of 1.
  EXPECT_EQ(pos.packets[0].data.size(), 90u);
  EXPECT_EQ(pos.packets[0].data[1], 0x11);
  EXPECT_EQ(reply, 10);

  SimTimeRecord time{345600, 1500, 14};
  Packet t = onlyPacket([&](FILE* f) { emitTimePacket(&time, f, nullptr); });
  EXPECT_EQ(t.type, 0x15);
  // The three numbers are printed without separators between a leading 0 and 0000UTC: 0, 345600,
  // 1500, 14, 0000UTC.
  EXPECT_EQ(std::string(t.data.begin(), t.data.end()), "03456001500140000UTC");
  EXPECT_EQ(reply, 10) << "only the record emitters count replies";
}

TEST(ReceiverPackets, AnEpochAsRecordType0ReadsBackWithItsSlipCounts) {
  // The slip counts carry over from one sendWRecord0 call to the next, so without the reset the
  // counts checked below would depend on earlier tests.
  resetEpochPacketSlipCounts();
  // Three cases: both slip bits with L2 present, an L2 slip bit without L2, and L2 without slips.
  std::vector<SatObs> sats = {surveySat(3, true, obsL1Slip | obsL2Slip),
                              surveySat(4, false, obsL2Slip), surveySat(5, true)};
  sats[0].rawElevation = 0x1234;  // only the low byte is carried
  sats[0].iode = 77;
  EpochRec epoch = surveyEpoch(345600123.5, sats, -0.375);
  uint8_t reply = 0;
  // Sending the same epoch twice shows that the counts accumulate: the first satellite reads 1,
  // then 2.
  for (int call = 1; call <= 2; ++call) {
    PagedRecord rec = onlyRecord([&](FILE* f) { sendWRecord0(&epoch, f, nullptr, &reply); });
    // Only two of the three satellites have L2, so there are three 30-byte blocks but two 13-byte
    // L2 parts.
    ASSERT_EQ(rec.payload.size(), 17u + 3 * 30 + 2 * 13);
    EpochPacket back = decodeEpochRecord(rec.payload);
    ASSERT_TRUE(back.ok);
    EXPECT_EQ(back.epoch.time, epoch.time);
    EXPECT_EQ(back.epoch.clock, epoch.clock);
    ASSERT_EQ(back.epoch.satCount, 3);
    for (int k = 0; k < 3; ++k) {
      const SatObs &a = back.epoch.sats[k], &s = sats[k];
      EXPECT_EQ(a.tableIndex, s.tableIndex);
      EXPECT_EQ(a.flags, s.flags);
      EXPECT_EQ(a.codeType, s.codeType);
      EXPECT_EQ(a.rawElevation, s.rawElevation & 0xFF);
      EXPECT_EQ(a.rawAzimuth, s.rawAzimuth);
      EXPECT_EQ(a.l1Snr, s.l1Snr) << "quarters of dB-Hz";
      EXPECT_EQ(a.l1Code, s.l1Code);
      EXPECT_EQ(a.l1Phase, s.l1Phase);
      // Doppler comes back in single precision, so the source is narrowed the same way before
      // comparing.
      EXPECT_EQ(a.doppler, static_cast<float>(s.doppler));
      // Without the L2 flag the packet has no L2 part, and the decoded L2 fields must stay at
      // zero.
      EXPECT_EQ(a.l2Snr, s.flags & obsL2Present ? s.l2Snr : 0.0);
      EXPECT_EQ(a.l2Phase, s.flags & obsL2Present ? s.l2Phase : 0.0);
      EXPECT_EQ(a.l2CodeOffset, s.flags & obsL2Present ? s.l2CodeOffset : 0.0);
      EXPECT_EQ(a.iode, s.iode);
    }
    // L1 counts on the L1 slip bit; L2 only with L2 present and its slip bit.
    EXPECT_EQ(back.l1SlipCount[0], call);
    EXPECT_EQ(back.l2SlipCount[0], call);
    EXPECT_EQ(back.l2SlipCount[1], 0);
    EXPECT_EQ(back.l1SlipCount[2], 0);
    EXPECT_EQ(rec.reply, call - 1);
  }
}

TEST(ReceiverPackets, AnEpochAsRecordType6CarriesOnlySatellitesWithSignals) {
  // The middle satellite has observations but no signal flags, so the record must skip it and
  // count two satellites.
  std::vector<SatObs> sats = {signalSat(5, satSystemGps, true, true), surveySat(6, true),
                              signalSat(3, satSystemGlonass, true, false)};
  sats[0].channel = 4;  // not carried for GPS
  EpochRec epoch = surveyEpoch(345600999.9, sats, 0.25);
  epoch.week = 2345;
  epoch.epochFlags = 0x04;
  uint8_t reply = 255;
  PagedRecord rec = onlyRecord([&](FILE* f) { sendWRecord6(&epoch, f, nullptr, &reply); });
  EXPECT_EQ(reply, 0) << "the reply number wraps";
  // The first satellite takes 8 + 17 + 15 + 15 = 55 bytes for three signals and the second 8 + 17
  // + 15 = 40 for two; with the header that is 107.
  EXPECT_EQ(rec.payload.size(), 12u + (8 + 17 + 15 + 15) + (8 + 17 + 15));
  SignalEpoch back = decodeSignalRecord(rec.payload);
  ASSERT_TRUE(back.ok);
  EXPECT_EQ(back.headerLength, 12);
  EXPECT_EQ(back.week, 2345);
  EXPECT_EQ(back.timeMs, 345600999u) << "truncated";
  EXPECT_EQ(back.clockMs, 0.25);
  EXPECT_EQ(back.epochFlags, 0x04);
  ASSERT_EQ(back.satCount, 2);
  ASSERT_EQ(back.sats.size(), 2u);
  // The GPS satellite was given channel 4 but must read 0; the GLONASS one keeps its -7, which
  // needs a signed byte.
  const int8_t channels[2] = {0, -7};
  for (int k = 0; k < 2; ++k) {
    const SignalSatellite& b = back.sats[k];
    // Decoded index 1 corresponds to source index 2, because the satellite between them was left
    // out.
    const SatObs& s = sats[k == 0 ? 0 : 2];
    EXPECT_EQ(b.length, 8);
    EXPECT_EQ(b.prn, s.prn);
    EXPECT_EQ(b.system, s.system);
    EXPECT_EQ(b.channel, channels[k]);
    EXPECT_EQ(b.elevation, 45);
    EXPECT_EQ(b.halfAzimuth, 179);
    EXPECT_EQ(b.spare, 0);
    ASSERT_EQ(b.signalCount, k == 0 ? 3 : 2);
    ASSERT_EQ(b.signals.size(), b.signalCount);
    // Signal strength is carried in tenths, so 30.05 comes back as 30.1. The tolerance only covers
    // the decimal division.
    const double snr[3] = {45.3, 30.1, 47.0};
    // Only the first signal carries a full range; the others carry offsets from it, which is why
    // their blocks are two bytes shorter.
    const double range[3] = {s.l1Code, s.l2CodeOffset, s.l5CodeOffset};
    const double phase[3] = {s.l1Phase, s.l2Phase, s.l5Phase};
    const uint8_t flags[3] = {s.signalFlags[0], s.signalFlags[2], s.signalFlags[4]};
    for (int j = 0; j < b.signalCount; ++j) {
      const SignalBlock& g = b.signals[j];
      EXPECT_EQ(g.length, j == 0 ? 17 : 15);
      EXPECT_EQ(g.band, s.bands[j]);
      EXPECT_EQ(g.code, s.signalCodes[j]);
      EXPECT_NEAR(g.snr, snr[j], 1e-9);
      EXPECT_EQ(g.range, range[j]);
      EXPECT_EQ(g.phase, phase[j]);
      EXPECT_EQ(g.slipCounter, s.slipCounters[j]);
      EXPECT_EQ(g.signalFlags, flags[j]);
    }
  }
}

TEST(ReceiverPackets, ThePositionReadsBack) {
  BasePosRec pos = surveyPosition(345600000, 4, 2.5, 6);
  uint8_t reply = 3;
  PagedRecord rec = onlyRecord([&](FILE* f) { emitPositionPacket(&pos, f, nullptr, &reply); });
  EXPECT_EQ(rec.recordType, 1);
  EXPECT_EQ(rec.reply, 3);
  PositionPacket back = decodePositionRecord(rec.payload);
  ASSERT_TRUE(back.ok);
  const BasePosRec& b = back.pos;
  for (auto field : {&BasePosRec::latitude, &BasePosRec::longitude, &BasePosRec::height,
                     &BasePosRec::value4, &BasePosRec::value5, &BasePosRec::quality,
                     &BasePosRec::value7, &BasePosRec::value8, &BasePosRec::value9})
    EXPECT_EQ(b.*field, pos.*field);
  EXPECT_EQ(b.time, pos.time);
  EXPECT_EQ(b.posType, pos.posType);
  ASSERT_EQ(b.satCount, 6);
  // Only the first satCount entries are compared, as the packet carries no more than those.
  EXPECT_EQ(0, std::memcmp(b.satList1, pos.satList1, 6));
  EXPECT_EQ(0, std::memcmp(b.satList2, pos.satList2, 6));
}

TEST(ReceiverPackets, EphemerisAndIonosphereMessagesReadBack) {
  EphRec gps = surveyEphemeris(12, 345);
  EphemerisMessage e = decodeEphemerisMessage(
      onlyPacket([&](FILE* f) { emitEphemerisPacket(&gps, f, nullptr); }).data);
  ASSERT_TRUE(e.ok);
  EXPECT_EQ(fieldsOf(e.eph), fieldsOf(gps));

  GalCompanionRec c{};
  c.subType = 3;
  c.prn = 11;
  c.week = 1300;
  c.transmissionTime = 345000;
  c.issue = 81;
  c.toe = 345600;
  // Each element gets a different value, so two swapped orbit fields would not compare equal.
  for (int k = 0; k < 15; ++k) c.orbit[k] = 0.5 + k * 1.25e-3;
  c.byte137 = 0xA1;
  c.word138 = 0xB2C3;
  c.byte140 = 0xD4;
  c.clock[0] = {81, 345600, 1e-4, 2e-11, 0.0, -3e-9};
  c.clock[1] = {82, 346200, 2e-4, 3e-11, 1e-18, 4e-9};
  EphRec gal = surveyEphemeris(11, 81);
  // The companion pointer makes the same emitter send the Galileo message instead of the GPS one.
  // It points at the local c, which must stay alive through the call.
  gal.companion = &c;
  Packet p = onlyPacket([&](FILE* f) { emitEphemerisPacket(&gal, f, nullptr); });
  GalileoMessage g = decodeGalileoMessage(p.data);
  ASSERT_TRUE(g.ok);
  EXPECT_EQ(fieldsOf(g.companion), fieldsOf(c));

  IonoUtcRec iono{};
  for (int k = 0; k < 14; ++k) iono.param[k] = (k + 1) * 1.5e-9;
  for (int k = 0; k < 8; ++k) iono.tail[k] = static_cast<uint8_t>(0x10 + k);
  IonoUtcMessage i = decodeIonoUtcMessage(
      onlyPacket([&](FILE* f) { emitIonoUtcPacket(&iono, f, nullptr); }).data);
  ASSERT_TRUE(i.ok);
  EXPECT_EQ(i.spare1, 0);
  EXPECT_EQ(i.spare2, 0);
  // Comparing memory demands identical bits, so even a last-digit change in a parameter fails.
  EXPECT_EQ(std::memcmp(i.iono.param, iono.param, sizeof iono.param), 0);
  EXPECT_EQ(std::memcmp(i.iono.tail, iono.tail, sizeof iono.tail), 0);
}

TEST(ReceiverPackets, GlonassEphemerisCarriesItsGpsTimeFoldedIntoTheWeek) {
  struct Case {
    uint32_t word7;
    uint8_t byte13;
    uint32_t time16;
    uint16_t word5;
    uint16_t week;
    uint32_t tow;
  };
  // The seconds sent are word7 + 900 * byte13 - time16: 10000 + 1800 - 1000 = 10800. Above 604800
  // a week is subtracted and the week number goes up; below zero, 100 - 500 = -400 becomes 604400
  // in the week before.
  const Case cases[] = {
      {10000, 2, 1000, 2000, 2000, 10800},
      {604000, 2, 0, 2000, 2001, 1000},     // 605800 s: into the next week
      {604800, 0, 0, 2000, 2000, 604800},   // 604800 itself stays
      {100, 0, 500, 2000, 1999, 604400},    // negative: the week before
  };
  for (const Case& k : cases) {
    GloEphRec r{};
    r.subType = 2;
    r.slot = 17;
    r.word5 = k.word5;
    r.word7 = k.word7;
    r.word11 = 0x1234;
    r.byte13 = k.byte13;
    r.byte14 = 0x55;
    r.byte15 = 0x66;
    r.time16 = k.time16;
    for (int j = 0; j < 6; ++j) r.bytes20[j] = static_cast<uint8_t>(0xA0 + j);
    for (int j = 0; j < 14; ++j) r.values[j] = -1.0e7 + j * 333.25;
    GlonassMessage g = decodeGlonassMessage(
        onlyPacket([&](FILE* f) { emitGlonassEphemerisPacket(&r, f, nullptr); }).data);
    ASSERT_TRUE(g.ok);
    EXPECT_EQ(g.gpsWeek, k.week) << k.word7;
    EXPECT_EQ(g.gpsTimeOfWeek, k.tow) << k.word7;
    // The folding affects only the separate GPS week and time; the source fields must come back as
    // they were given.
    EXPECT_EQ(fieldsOf(g.eph), fieldsOf(r));
  }
}

TEST(ReceiverPackets, TheLargestRecordsFitAndCountsBeyondTheRecordsAreBounded) {
  resetEpochPacketSlipCounts();
  uint8_t reply = 0;
  EpochRec full = surveyEpoch(1000.0, satellites(44, true));
  full.satCount = 255;  // more than a record holds: 44 are read
  PagedRecord r0 = onlyRecord([&](FILE* f) { sendWRecord0(&full, f, nullptr, &reply); });
  // 17 + 44 * (30 + 13) = 1909 bytes. Seven pages of 244 hold 1708 and the remaining 201 need an
  // eighth.
  EXPECT_EQ(r0.payload.size(), 1909u);
  EXPECT_EQ(r0.pageBytes.size(), 8u);
  EXPECT_EQ(r0.pageBytes.back(), 0x88);

  std::vector<SatObs> sats(44, signalSat(1, satSystemGps, true, true));
  EpochRec signals = surveyEpoch(1000.0, sats);
  PagedRecord r6 = onlyRecord([&](FILE* f) { sendWRecord6(&signals, f, nullptr, &reply); });
  EXPECT_EQ(r6.payload.size(), 12u + 44 * 55);
  // The payload is 2432 bytes: nine pages hold 2196, and the last 236 go into the tenth.
  EXPECT_EQ(r6.pageBytes.size(), 10u);
  EXPECT_TRUE(decodeSignalRecord(r6.payload).ok);

  BasePosRec pos = surveyPosition(1000, 4, 1.0, 44);
  pos.satCount = 200;
  PacketStream p = emitted([&](FILE* f) { emitPositionPacket(&pos, f, nullptr, &reply); });
  ASSERT_EQ(p.packets.size(), 1u);
  // The count of 200 is cut to 44, so the packet is 170 bytes and still fits one page.
  EXPECT_EQ(p.packets[0].data.size(), 82u + 2 * 44);

  SimTimeRecord wide{604799, 65535, 65535};  // wider than 20 characters: framed as it is
  Packet t = onlyPacket([&](FILE* f) { emitTimePacket(&wide, f, nullptr); });
  EXPECT_EQ(std::string(t.data.begin(), t.data.end()), "060479965535655350000UTC");
}

}  // namespace
