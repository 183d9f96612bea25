/*
 * Checks simCn0, which reads signal strength from an elevation table with a column per band, at
 * table points, between them and outside the range.
 */
#include <gtest/gtest.h>

#include <limits>

#include "simulator/observation_errors.h"

TEST(SignalStrength, TableValuesAndInterpolation) {
  struct Case {
    double e;
    uint8_t band;
    double cn0;
  };
  // Rows are 5 degrees apart: 61 lies 0.2 of the way from 60 to 65, giving 50.4054.
  const Case cases[] = {
      {90, 0, 50.711085},
      {2.5, 1, 17.8238995},
      {0, 0, 34.751253},
      {0, 5, 16.808929},
      {45, 4, 47.410387},
      {47.5, 5, (35.334301 + 37.606679) / 2},
      {61, 0, 50.344523 + (50.64898 - 50.344523) * 0.2},
      {89, 1, 41.758898 + (42.170991 - 41.758898) * 0.8},
      {90, 5, 42.170991},
      // Outside the table: read at its ends.
      {-3, 0, 34.751253},
      {95, 1, 42.170991},
      {std::numeric_limits<double>::quiet_NaN(), 4, 34.751253},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(simCn0(c.e, c.band), c.cn0, 1e-9) << c.e << " band " << int(c.band);
  }
}
