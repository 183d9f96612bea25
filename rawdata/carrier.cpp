#include "rawdata/carrier.h"

namespace {

// Indexed by signal type; 0 = no frequency.
const double kFrequencyHz[] = {
    1575.42e6,   // 0
    1227.60e6,   // 1
    1176.45e6,   // 2
    1207.14e6,   // 3
    1191.795e6,  // 4
    1278.75e6,   // 5
    1207.14e6,   // 6
    1268.52e6,   // 7
    1589.742e6,  // 8
};
constexpr uint8_t kTypeCount = sizeof(kFrequencyHz) / sizeof(kFrequencyHz[0]);

// GLONASS FDMA bands: base and channel spacing.
struct GlonassBand {
  double base;
  double step;
};
const GlonassBand kGlonassBands[] = {{1602000000.0, 562500.0}, {1246000000.0, 437500.0}};

}  // namespace

double carrier_frequency(uint8_t system, uint8_t signal_type, int8_t channel) {
  if (system == SYSTEM_GLONASS) {
    if (signal_type >= 2) return 0.0;
    const GlonassBand& band = kGlonassBands[signal_type];
    return band.base + band.step * channel;
  }
  return signal_type < kTypeCount ? kFrequencyHz[signal_type] : 0.0;
}

double carrier_wavelength(uint8_t system, uint8_t signal_type, int8_t channel) {
  double f = carrier_frequency(system, signal_type, channel);
  return f == 0.0 ? 0.0 : SPEED_OF_LIGHT / f;
}
