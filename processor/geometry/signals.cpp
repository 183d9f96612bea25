/*
 * Looks up a carrier frequency by satellite system and band and derives every other signal
 * constant from it. A band that a system's table does not hold gives 0.0, and signalConstant and
 * typeFrequency pass that on as "no such signal". The functions keep no state and read only the
 * record they are given.
 */
#include "processor/geometry/signals.h"

#include "h/gnss_constants.h"
#include "h/sat_index.h"

namespace {

double glonassFrequency(const SatObs& sat, uint16_t band) {
  // Each GLONASS satellite has its own carrier, so the result depends on the record's channel and
  // must not be shared between satellites.
  if (band == obsTypeL1) return gnss::glonassL1Base + sat.channel * gnss::glonassL1Step;
  if (band == obsTypeL2) return gnss::glonassL2Base + sat.channel * gnss::glonassL2Step;
  return 0.0;
}

double gpsFrequency(uint16_t band) {
  switch (band) {
    case obsTypeL1: return gnss::gpsL1Frequency;
    case obsTypeL2:
    case obsTypeL2C: return gnss::gpsL2Frequency;
    case obsTypeL5: return gnss::gpsL5Frequency;
    default: return 0.0;
  }
}

double galileoFrequency(uint16_t band) {
  switch (band) {
    // Galileo transmits E1 and E5a on the GPS L1 and L5 carriers, hence the GPS constants here.
    case obsTypeL1: return gnss::gpsL1Frequency;
    case obsTypeL2: return gnss::galileoE5bFrequency;
    case obsTypeL5: return gnss::gpsL5Frequency;
    case obsTypeGalE5: return gnss::galileoE5Frequency;
    default: return 0.0;
  }
}

double frequencyOf(const SatObs& sat, uint16_t band) {
  if (sat.system == satSystemGlonass) return glonassFrequency(sat, band);
  if (sat.system == satSystemGalileo) return galileoFrequency(band);
  // Every system other than GLONASS and Galileo takes the GPS table.
  return gpsFrequency(band);
}

// 1 - (f / f_other)^2: band 0 against the system's second frequency, other bands against L1.
double ionoFactor(const SatObs& sat, uint16_t band, double f) {
  double other = frequencyOf(sat, 0);
  if (band == obsTypeL1) {
    if (sat.system == satSystemGlonass) other = glonassFrequency(sat, 1);
    else if (sat.system == satSystemGalileo) other = gnss::galileoE5Frequency;
    else other = gnss::gpsL2Frequency;
  }
  // For GPS L1 this gives 1 - (1575.42 / 1227.60)^2, about -0.647; for L2 against L1 about 0.393.
  return 1.0 - (f / other) * (f / other);
}

}  // namespace

double signalConstant(int kind, const SatObs& sat, uint16_t band) {
  const double f = frequencyOf(sat, band);
  // Must precede the switch, because the wavelength divides by f.
  if (f == 0.0) return 0.0;
  switch (kind) {
    case signalWavelength: return gnss::speedOfLight / f;
    case signalFrequency: return f;
    case signalIonoFactor: return ionoFactor(sat, band, f);
    default: return 0.0;
  }
}

double wideLaneFrequency(const SatObs& sat) {
  return frequencyOf(sat, 0) - frequencyOf(sat, 1);
}

double wideLaneWavelength(const SatObs& sat) { return gnss::speedOfLight / wideLaneFrequency(sat); }

double typeFrequency(const SatObs& sat, uint16_t type) {
  // The wide lane is a combination, not a band, so it is caught before the band lookup.
  return type == obsTypeWideLane ? wideLaneFrequency(sat) : frequencyOf(sat, type);
}

double narrowLaneCode(const SatObs& sat) {
  const double f1 = frequencyOf(sat, 0), f2 = frequencyOf(sat, 1);
  // The record holds the second code as an offset from the L1 code. The result equals l1Code +
  // offset * f2 / (f1 + f2), so for GPS an offset of 1 m moves it by about 0.438 m.
  const double p1 = sat.l1Code, p2 = sat.l1Code + sat.l2CodeOffset;
  return (f1 * p1 + f2 * p2) / (f1 + f2);
}

double elevationRadians(const SatObs& sat) { return sat.elevation * gnss::pi / 180.0; }
