/*
 * Maps a satellite system, signal type and GLONASS channel to a carrier frequency, and from that
 * to a wavelength; only GLONASS is computed per channel, while the other systems share one table
 * indexed by signal type.
 */
#include "rawdata/carrier.h"

#include "h/gnss_codes.h"
#include "h/gnss_constants.h"

namespace {

// Indexed by signal type; 0 = no frequency.
const double kFrequencyHz[] = {
    gnss::gpsL1Frequency,       // 0
    gnss::gpsL2Frequency,       // 1
    gnss::gpsL5Frequency,       // 2
    gnss::galileoE5bFrequency,  // 3
    gnss::galileoE5Frequency,   // 4
    gnss::galileoE6Frequency,   // 5
    gnss::galileoE5bFrequency,  // 6
    gnss::beidouB3Frequency,    // 7
    gnss::beidouB1Frequency,    // 8
};
constexpr uint8_t kTypeCount = sizeof(kFrequencyHz) / sizeof(kFrequencyHz[0]);

// GLONASS FDMA bands: base and channel spacing.
struct GlonassBand {
  double base;
  double step;
};
const GlonassBand kGlonassBands[] = {{gnss::glonassL1Base, gnss::glonassL1Step},
                                     {gnss::glonassL2Base, gnss::glonassL2Step}};

}  // namespace

double carrier_frequency(uint8_t system, uint8_t signal_type, int8_t channel) {
  if (system == satSystemGlonass) {
    if (signal_type >= 2) return 0.0;
    const GlonassBand& band = kGlonassBands[signal_type];
    // channel is signed: -7 lowers the base by seven steps.
    return band.base + band.step * channel;
  }
  return signal_type < kTypeCount ? kFrequencyHz[signal_type] : 0.0;
}

double carrier_wavelength(uint8_t system, uint8_t signal_type, int8_t channel) {
  double f = carrier_frequency(system, signal_type, channel);
  // 0.0 comes back as an exact constant for an unknown signal type, so the equality test is
  // reliable and keeps the division from yielding infinity.
  return f == 0.0 ? 0.0 : gnss::speedOfLight / f;
}
