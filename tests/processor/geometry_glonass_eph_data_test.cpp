#include <gtest/gtest.h>

#include "processor/geometry/glonass_eph_data.h"

#include <cmath>

namespace {

TEST(GlonassEphData, RecordFieldsLandInTheirPlaces) {
  GloEphRec rec = {};
  rec.slot = 12;
  rec.word5 = 0x1234;
  rec.word11 = 6011;
  rec.byte13 = 48;
  rec.byte14 = 0xFE;
  rec.byte15 = 0x8C;
  rec.time16 = 43170;
  const uint8_t bytes20[6] = {3, 0, 0xFB, 1, 77, 0};
  for (int i = 0; i < 6; ++i) rec.bytes20[i] = bytes20[i];
  for (int i = 0; i < 14; ++i) rec.values[i] = i + 1.0;
  const cGlonassEphData e = glonassEphDataFrom(rec);
  EXPECT_EQ(e.slot, 12);
  EXPECT_EQ(e.sourceWord, 0x1234);
  EXPECT_EQ(e.dayNumber, 6011);
  EXPECT_EQ(e.value6, -2);
  EXPECT_EQ(e.frameTime, 43170u);
  EXPECT_EQ(e.tbIndex, 48);
  EXPECT_EQ(e.byte13, 77);
  EXPECT_EQ(e.gamma, 12.0);
  EXPECT_EQ(e.tau, 11.0);
  const double pos[3] = {1, 4, 7}, vel[3] = {2, 5, 8}, acc[3] = {3, 6, 9};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(e.position[i], pos[i]);
    EXPECT_EQ(e.velocity[i], vel[i]);
    EXPECT_EQ(e.acceleration[i], acc[i]);
  }
  EXPECT_EQ(e.age, 3);
  EXPECT_EQ(e.health, 1);
  EXPECT_EQ(e.flagBits23, 3);
  EXPECT_EQ(e.frequencyNumber, -5);
  EXPECT_EQ(e.flagBit7, 1);
}

TEST(GlonassEphData, UtcRecordSetsLeapSecondsWhenPlausible) {
  // A reference state at 2020-06-15 12:00 Moscow, asked for 1 s earlier in GPS time: with 17 s
  // from the record instead of the table's 18 s, the asked time is the reference time itself.
  cGlonassEphData e;
  e.slot = 2;
  e.dayNumber = 6011;
  e.tbIndex = 48;
  e.position[0] = 25510000.0;
  e.velocity[1] = 3900.0;
  e.gamma = 1e-9;
  const cGpsTime t(2110, 86400.0 + 9 * 3600.0 + 17.0);
  struct Case { uint8_t present; double value; double dtSeen; };
  const Case cases[] = {{1, 17.0, 0.0}, {1, 17.9, 0.0}, {0, 17.0, -1.0}, {1, NAN, -1.0},
                        {1, -3.0, -1.0}, {1, 1e9, -1.0}};
  for (const Case& c : cases) {
    cNewEphDll lib(eOrbitBroadcastGlonass, 200);
    ASSERT_TRUE(lib.LoadGlonassEphemerisData(e));
    IonoUtcRec rec = {};
    rec.present = c.present;
    rec.param[11] = c.value;
    applyUtcRecordToGlonass(lib, rec);
    uint32_t status;
    EXPECT_NEAR(lib.GetClockError(cSvId(1, 2), t, status), 1e-9 * c.dtSeen, 1e-18) << c.value;
  }
}

}  // namespace
