/*
 * Builds small station files in memory from raw records, loads them with RawStationLoad and
 * compares the tables the load fills: GPS, Galileo and GLONASS ephemerides, newEph and the
 * position basePos2. Those tables are globals that outlive a loader object, so the ephemeris tests
 * clear them before loading. The station argument counts from zero, so 1 means station 2. The load
 * returns the number of epochs, which is why files holding only ephemerides or positions are
 * expected to give 0.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "processor/front/ephemeris_object.h"
#include "processor/survey/station_records.h"
#include "tests/support/raw_container_builder.h"
#include "tests/support/survey_fixtures.h"
#include "tests/support/survey_raw_records.h"

namespace {

// In ms. The window and decimation cases of the position test depend on this value: their records
// fall at 700, 701, 702 and 703 s.
constexpr uint32_t t0 = 700000;

Bytes oneEpoch() {
  SatObs s = surveySat(5, false);
  s.rawAzimuth = 100;
  return rawObservation17(surveyEpoch(t0, {s}));
}

// The frame goes into both byte13 and time16, so two calls with the same slot and frame give a
// repeated message.
GloEphRec glonass(uint8_t slot, uint32_t frame) {
  GloEphRec g{};
  g.subType = 2;
  g.slot = slot;
  g.word11 = 400;
  g.byte13 = static_cast<uint8_t>(40 + frame);  // tb: a later frame, a later message
  g.time16 = frame;
  const double v[14] = {1.2e7, -1500.25, 0, 1.5e7, 2100.5, 0, 1.4e7, 800.75, 0, 0, 1e-4, 0, 0, 0};
  for (int i = 0; i < 14; ++i) g.values[i] = v[i];
  return g;
}

GalCompanionRec galileo(uint8_t prn, uint16_t issue) {
  GalCompanionRec c{};
  c.subType = 3;
  c.prn = prn;
  c.week = 1176;
  c.transmissionTime = 345000;
  c.issue = issue;
  c.toe = 345600;
  // Each element differs by index and satellite, so a swapped field shows: for satellite 8,
  // orbit[0] is 8.5, orbit[6] is 11.5 and orbit[14] is 15.5.
  for (int i = 0; i < 15; ++i) c.orbit[i] = 0.5 * (i + 1) + prn;
  c.byte140 = 7;
  // The two clock blocks differ in every field but the issue, and their times differ from toe by 1
  // and 2 s, so a test can tell which block or time was copied.
  c.clock[0] = GalClockBlock{issue, 345601, -1.5e-4, 2.5e-12, 0.0, 3.25e-9};
  c.clock[1] = GalClockBlock{issue, 345602, 1.0, 2.0, 3.0, 4.0};
  return c;
}

void clearTables() {
  clearGpsEphTable();
  clearGalEphTable();
  clearGloEphTable();
  newEph.Clear();
}

}  // namespace

// Which station's ephemerides are taken, by mode; a scenario's station 2 turns GPS ephemerides
// into synthetic Galileo ones with their companion records, and loads no observations.
TEST(RawStationRecords, EphemeridesByStationAndMode) {
  const EphRec gps = surveyEphemeris(5, 40);
  // The same file serves every case, so only the station and the mode can change the counts.
  const Bytes file = rawPlainStream({rawEphemeris21(gps), rawGlonass28(glonass(3, 100)),
                                     rawGalileo28(galileo(8, 20)), oneEpoch()});
  const struct {
    const char* name;
    uint16_t station;
    bool scenario;
    int epochs, gps, gal, glo;
  } cases[] = {
      {"station 1", 0, false, 1, 0, 0, 0},
      {"station 2", 1, false, 1, 1, 1, 1},
      {"scenario station 1", 0, true, 0, 1, 1, 1},
      {"scenario station 2", 1, true, 0, 0, 1, 0},
  };
  for (const auto& c : cases) {
    // Cleared at the start of a case, not at its end, so the tables of the last case remain for
    // the checks after the loop; scenario station 2 must therefore stay last.
    clearTables();
    RawStationLoad load;
    LoadOptions options{};
    options.scenarioMode = c.scenario;
    EXPECT_EQ(load.load(file, c.station, options), c.epochs) << c.name;
    EXPECT_EQ(gpsEphTable[5].count, c.gps) << c.name;
    // Satellite 8 comes from the Galileo record and satellite 5 from the converted GPS one. In the
    // last case the sum is 1 and entry 5 holds it, so the file's own Galileo record was not
    // stored.
    EXPECT_EQ(galEphTable[8].count + galEphTable[5].count, c.gal) << c.name;
    EXPECT_EQ(gloEphTable[3].count, c.glo) << c.name;
    EXPECT_EQ(newEph.EphemerisCount(3), static_cast<size_t>(c.glo)) << c.name;
  }
  // The last case: the synthetic Galileo ephemeris of GPS record 21.
  ASSERT_EQ(galEphTable[5].count, 1);
  const EphRec& e = galEphTable[5].eph[0];
  EXPECT_EQ(e.sqrtA, 5435.559832);
  EXPECT_EQ(e.e, 0.001653422136);
  EXPECT_EQ(e.af0, gps.af0);
  EXPECT_EQ(e.iodc, 40);
  // Compares addresses: the ephemeris must point to the companion of the same index in its own
  // table entry, not to an equal copy elsewhere.
  ASSERT_EQ(e.companion, &galEphTable[5].companion[0]);
  const GalCompanionRec& c = *e.companion;
  EXPECT_EQ(c.subType, 3);
  EXPECT_EQ(c.prn, 5);
  // Galileo weeks start 1024 weeks after GPS weeks, so the companion record has the smaller number
  // while the ephemeris in GPS form keeps the larger.
  EXPECT_EQ(c.week, gps.week - 1024);
  EXPECT_EQ(c.transmissionTime, gps.transmissionTime);
  EXPECT_EQ(c.issue, gps.iode);
  EXPECT_EQ(c.toe, gps.toe);
  EXPECT_EQ(c.orbit[0], gps.crs);
  EXPECT_EQ(c.orbit[6], 5435.559832);
  EXPECT_EQ(c.orbit[14], gps.idot);
  EXPECT_EQ(c.byte140, 3);
  for (const GalClockBlock& b : c.clock) {
    EXPECT_EQ(b.issue, gps.iode);
    EXPECT_EQ(b.toc, gps.toc);
    EXPECT_EQ(b.af1, gps.af1);
    EXPECT_EQ(b.af2, gps.af2);
    EXPECT_EQ(b.tgd, 0.0);
  }
}

// A Galileo record 28 gives the GPS form of its ephemeris beside its companion record.
TEST(RawStationRecords, GalileoRecord28InTheGpsForm) {
  clearTables();
  // An issue wider than one byte shows the split: iodc keeps 0x1234, iode only the low byte 0x34.
  const GalCompanionRec g = galileo(8, 0x1234);
  RawStationLoad load;
  ASSERT_EQ(load.load(rawContainer(RawBlockKind::stored,
                                   {rawGalileo28(g), rawGalileo28(g), rawGalileo28(galileo(8, 9))}),
                      1),
            0);
  ASSERT_EQ(galEphTable[8].count, 2) << "a repeated issue is dropped";
  const EphRec& e = galEphTable[8].eph[0];
  EXPECT_EQ(e.prn, 8);
  EXPECT_EQ(e.week, 1176 + 1024);
  EXPECT_EQ(e.iodc, 0x1234);
  EXPECT_EQ(e.iode, 0x34);
  EXPECT_EQ(e.transmissionTime, 345000u);
  EXPECT_EQ(e.toc, 345601u);
  EXPECT_EQ(e.toe, 345600u);
  EXPECT_EQ(e.af0, -1.5e-4);
  EXPECT_EQ(e.af1, 2.5e-12);
  EXPECT_EQ(e.tgd, 3.25e-9);
  EXPECT_EQ(e.crs, g.orbit[0]);
  EXPECT_EQ(e.sqrtA, g.orbit[6]);
  EXPECT_EQ(e.idot, g.orbit[14]);
  EXPECT_EQ(e.flags, 0u);
  ASSERT_EQ(e.companion, &galEphTable[8].companion[0]);
  // The GPS form takes its clock values from the first block; the second is reachable only through
  // the companion.
  EXPECT_EQ(e.companion->clock[1].af2, 3.0);
  EXPECT_EQ(e.companion->byte140, 7);
}

// Satellites outside their table are dropped; an entry holds 170 ephemerides; GLONASS messages
// repeat by day and frame time.
TEST(RawStationRecords, TableLimitsAndRepeats) {
  clearTables();
  // For each system, the last satellite number that fits its table is followed by the first that
  // does not: 96 and 97, 24 and 25, 32 and 33.
  std::vector<Bytes> recs = {rawEphemeris21(surveyEphemeris(96, 1)),
                             rawEphemeris21(surveyEphemeris(97, 1)),
                             rawEphemeris21(surveyEphemeris(255, 1)),
                             rawGlonass28(glonass(24, 1)),
                             rawGlonass28(glonass(25, 1)),
                             rawGlonass28(glonass(255, 1)),
                             rawGlonass28(glonass(2, 1)),
                             rawGlonass28(glonass(2, 1)),
                             rawGlonass28(glonass(2, 2)),
                             rawGalileo28(galileo(32, 1)),
                             rawGalileo28(galileo(33, 1))};
  for (uint16_t iodc = 1; iodc <= 171; ++iodc) recs.push_back(rawEphemeris21(surveyEphemeris(6, iodc)));
  RawStationLoad load;
  ASSERT_EQ(load.load(rawContainer(RawBlockKind::zlib, recs), 1), 0);
  EXPECT_EQ(gpsEphTable[96].count, 1);
  EXPECT_EQ(gpsEphTable[6].count, 170);
  // Of the 171 issues sent, the last slot holds number 170: a full entry refuses the newcomer and
  // does not overwrite an older one.
  EXPECT_EQ(gpsEphTable[6].eph[169].iodc, 170);
  EXPECT_EQ(gloEphTable[24].count, 1);
  EXPECT_EQ(gloEphTable[2].count, 2);
  EXPECT_EQ(newEph.EphemerisCount(2), 2u);
  EXPECT_EQ(galEphTable[32].count, 1);

  // Satellite 33 fits the GPS table but not the Galileo one, which ends at 32, so its synthetic
  // ephemeris has no place; the load must still finish normally.
  LoadOptions scenario{};
  scenario.scenarioMode = true;
  ASSERT_EQ(load.load(rawPlainStream({rawEphemeris21(surveyEphemeris(33, 1))}), 1, scenario), 0);
}

namespace {

BasePosRec position(uint32_t time, uint8_t rawType, double quality, double height,
                    uint8_t count = 3) {
  BasePosRec p{};
  // Whole numbers scaled by powers of two are exact doubles, so the latitude can be compared for
  // equality.
  p.latitude = std::ldexp(1000.0, -31);
  p.longitude = std::ldexp(-2000.0, -30);
  p.height = height;
  p.quality = quality;
  p.value9 = 1.0;
  p.time = time;
  p.posType = rawType;
  p.satCount = count;
  // The lists are filled only up to their size, while satCount keeps the claimed number, so a
  // count too large can be built without writing past the array. Entries start at 1, so a copied
  // list would show in the check for 0.
  for (int i = 0; i < count && i < basePosListSize; ++i) p.satList2[i] = static_cast<uint8_t>(i + 1);
  return p;
}

}  // namespace

// The stored position: a fix (low bits 4) with the smallest quality value, or the first of any
// type until a fix comes; the window and decimation by the record's own time; the satellite
// count of a record beyond its lists gives no position.
TEST(RawStationRecords, BasePositionChoice) {
  // Type 0x0C has low bits 4 and so counts as a fix. The second record has the smallest quality
  // value, 1.0, but is no fix, so the best is the last one with 1.5.
  const std::vector<Bytes> fixes = {
      rawPosition11(position(t0, 0x0C, 2.0, 10)), rawPosition11(position(t0 + 1000, 1, 1.0, 20)),
      rawPosition11(position(t0 + 2000, 4, 2.5, 30)), rawPosition11(position(t0 + 3000, 4, 1.5, 40))};
  // Neither record is a fix. The later one is expected, height 22, although its quality value is
  // larger, and its type is reported as 0.
  const std::vector<Bytes> noFix = {rawPosition11(position(t0, 1, 1.0, 11)),
                                    rawPosition11(position(t0 + 1000, 2, 5.0, 22))};
  // The window to 702 s shuts out the record at 703 s, leaving 2.0 as the best quality, height 10.
  // Decimation to 3 s keeps only 702 s, the one multiple of 3, height 30.
  const struct {
    const char* name;
    std::vector<Bytes> records;
    LoadOptions options;
    double height;
    uint8_t type, count;
  } cases[] = {
      {"best fix", fixes, LoadOptions{}, 40, 4, 3},
      {"window to 702 s", fixes, LoadOptions{true, 0, 702, false, 0, false}, 10, 4, 3},
      {"decimated to 3 s", fixes, LoadOptions{false, 0, 0, true, 3, false}, 30, 4, 3},
      {"no fix yet", noFix, LoadOptions{}, 22, 0, 3},
      {"32 satellites", {rawPosition11(position(t0, 4, 1.0, 5, 32))}, LoadOptions{}, 5, 4, 32},
      {"33 satellites", {rawPosition11(position(t0, 4, 1.0, 5, 33))}, LoadOptions{}, 0, 0, 0},
  };
  for (const auto& c : cases) {
    // Nothing here clears basePos2, so the zeros expected for 33 satellites also show that the
    // position of the case before, height 5, does not carry over.
    RawStationLoad load;
    ASSERT_EQ(load.load(rawPlainStream(c.records), 1, c.options), 0) << c.name;
    EXPECT_EQ(basePos2.height, c.height) << c.name;
    EXPECT_EQ(basePos2.posType, c.type) << c.name;
    EXPECT_EQ(basePos2.satCount, c.count) << c.name;
    EXPECT_EQ(basePos2.satList2[0], 0) << c.name << ": the lists are not copied";
    if (c.count) {
      EXPECT_EQ(basePos2.latitude, std::ldexp(1000.0, -31)) << c.name;
      EXPECT_EQ(basePos2.value9, 1.0) << c.name;
    }
  }
}
