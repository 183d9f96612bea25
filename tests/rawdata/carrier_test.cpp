/*
 * Checks the carrier frequency and wavelength looked up from a system number, a signal type and a
 * GLONASS channel. A combination without a carrier must give 0 for both, so the wavelength has to
 * avoid dividing by a zero frequency.
 */
#include <gtest/gtest.h>

#include "rawdata/carrier.h"

namespace {

constexpr double kFundamental = 10.23e6;  // GPS fundamental frequency, Hz

TEST(Carrier, FrequenciesBySystemSignalAndChannel) {
  const struct {
    uint8_t system, type;
    int8_t channel;
    double hz;
  } cases[] = {
      {0, 0, 0, 154 * kFundamental},     // L1, E1
      {0, 1, 0, 120 * kFundamental},     // L2
      {3, 2, 0, 115 * kFundamental},     // L5, E5a
      {3, 3, 0, 118 * kFundamental},     // E5b
      {3, 6, 0, 118 * kFundamental},
      {3, 4, 0, 116.5 * kFundamental},   // E5 AltBOC
      {3, 5, 0, 125 * kFundamental},     // E6
      {0, 7, 0, 124 * kFundamental},
      {0, 8, 0, 1589.742e6},
      {0, 9, 0, 0.0},
      {1, 255, 0, 0.0},
      {2, 0, 0, 1602e6},                 // GLONASS G1: 1602 + 0.5625 k MHz
      {2, 0, -7, 1602e6 - 7 * 0.5625e6},
      {2, 0, 6, 1602e6 + 6 * 0.5625e6},
      {2, 1, -7, 1246e6 - 7 * 0.4375e6}, // GLONASS G2: 1246 + 0.4375 k MHz
      {2, 1, 6, 1246e6 + 6 * 0.4375e6},
      {2, 2, 0, 0.0},
      {2, 8, 3, 0.0},
  };
  // The casts to int make a failure print numbers, since uint8_t and int8_t would be streamed as
  // characters.
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(carrier_frequency(c.system, c.type, c.channel), c.hz)
        << int(c.system) << " " << int(c.type) << " " << int(c.channel);
}

TEST(Carrier, WavelengthIsLightSpeedOverFrequency) {
  EXPECT_NEAR(carrier_wavelength(0, 0, 0), 0.190293672798, 1e-12);  // GPS L1
  EXPECT_NEAR(carrier_wavelength(0, 1, 0), 0.244210213425, 1e-12);  // GPS L2
  // Channel 1 moves G1 to 1602 + 0.5625 = 1602.5625 MHz, so a wavelength that ignored the channel
  // would fail here.
  EXPECT_NEAR(carrier_wavelength(2, 0, 1), 299792458.0 / 1602.5625e6, 1e-15);
  EXPECT_EQ(carrier_wavelength(0, 9, 0), 0.0);
  EXPECT_EQ(carrier_wavelength(2, 3, 0), 0.0);
}

}  // namespace
