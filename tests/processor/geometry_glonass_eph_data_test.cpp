#include <gtest/gtest.h>

#include "processor/geometry/glonass_eph_data.h"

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

}  // namespace
