/*
 * Checks the helpers that maintain the shared station tables: marking data types, deciding whether
 * a base position is replaced, and clearing the ephemeris tables. They work on globals, so the
 * data type marks are wiped before and after use.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "processor/survey/station_records.h"

TEST(StationRecords, DataTypesKeepIndexesBelow64AndDropTheRest) {
  std::memset(dataTypes, 0, sizeof dataTypes);
  // Slots 1 to 31 give indexes 33 to 63; slot 32 gives 64, the first to be dropped.
  for (int slot = 1; slot <= 88; ++slot) markDataType(dataTypes[0], slot + 32, dataL2P);
  markDataType(dataTypes[0], -1, dataL1Ca);
  for (int index = 0; index < dataTypeSats; ++index)
    EXPECT_EQ(dataTypes[0][index][dataL2P], index >= 33 ? 1 : 0) << index;  // slots 1 to 31
  // A write past station 1's last satellite would land in station 2's rows, so these must stay
  // zero.
  for (int index = 0; index < dataTypeSats; ++index)
    for (int t = 0; t < dataTypeCount; ++t) ASSERT_EQ(dataTypes[1][index][t], 0);
  EXPECT_EQ(dataTypes[0][0][dataL1Ca], 0);
  std::memset(dataTypes, 0, sizeof dataTypes);
}

// Equal quality keeps the stored record.
TEST(StationRecords, BasePositionReplacement) {
  struct Case {
    uint8_t storedType;
    double storedQuality;
    uint8_t newType;
    double newQuality;
    bool replaces;
  } cases[] = {
      {0, 1.0, 0, 9.0, true},  {0, 1.0, 4, 9.0, true},  {4, 2.0, 4, 1.0, true},
      {4, 2.0, 4, 2.0, false}, {4, 2.0, 4, 3.0, false}, {4, 2.0, 0, 1.0, false},
  };
  for (const Case& c : cases) {
    BasePosRec stored{};
    stored.posType = c.storedType;
    stored.quality = c.storedQuality;
    EXPECT_EQ(basePosReplaces(stored, c.newType, c.newQuality), c.replaces)
        << int(c.storedType) << " " << c.storedQuality << " " << int(c.newType) << " "
        << c.newQuality;
  }
}

TEST(StationRecords, ClearingTheTablesResetsCountsAndCompanions) {
  galEphTable[5].count = 3;
  galEphTable[5].eph[0].companion = &galEphTable[5].companion[0];
  // The clears must also drop companion pointers and selection state, which would otherwise refer
  // to discarded ephemerides.
  gloEphTable[24].count = 170;
  gpsEphTable[96].repeatCount = 2;
  gpsEphTable[96].current = 1;
  gpsEphTable[96].chosen = 1;
  clearGalEphTable();
  clearGloEphTable();
  clearGpsEphTable();
  EXPECT_EQ(galEphTable[5].count, 0);
  EXPECT_EQ(galEphTable[5].eph[0].companion, nullptr);
  EXPECT_EQ(gloEphTable[24].count, 0);
  EXPECT_EQ(gpsEphTable[96].repeatCount, 0);
  EXPECT_EQ(gpsEphTable[96].current, 0);
  EXPECT_EQ(gpsEphTable[96].chosen, 0);
}
