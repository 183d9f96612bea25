// Signal constants of the satellite systems: frequencies, wavelengths and ionosphere factors by
// band, and the wide-lane and narrow-lane combinations of each system.
#pragma once
#include <cstdint>

#include "processor/survey/epoch_store.h"

namespace signals {
constexpr double kSpeedOfLight = 299792458.0;
constexpr double kLightMs = 299792.458;  // m
constexpr double kPi = 3.14159265358979;
constexpr double kGpsL1 = 1575420000.0;
constexpr double kGpsL2 = 1227600000.0;
constexpr double kGpsL5 = 1176450000.0;
constexpr double kGalE5b = 1207140000.0;
constexpr double kGalE5 = 1191795000.0;
constexpr double kGpsWideLane = kGpsL1 - kGpsL2;  // 347.82 MHz
constexpr double kGpsWideLaneWavelength = 0.8619184003220056;
constexpr double kGpsL1Wavelength = 0.19029367279836487;
constexpr double kGpsL2Wavelength = 0.24421021342456825;
}  // namespace signals

// Observable types (the band of the tables is the type).
enum : uint16_t {
  obsTypeL1 = 0,
  obsTypeL2 = 1,
  obsTypeWideLane = 2,
  obsTypeL5 = 4,
  obsTypeL2C = 5,
  obsTypeGalE5 = 6,
};

enum SignalKind { signalWavelength = 0, signalFrequency = 1, signalIonoFactor = 2 };

// The constant of one kind for the satellite's system and a band; 0 for a combination that has
// none (GLONASS bands 0 and 1 follow the satellite's channel).
double signalConstant(int kind, const SatObs& sat, uint16_t band);

// The wide lane of the satellite's system: L1 minus its second frequency (band 1).
double wideLaneFrequency(const SatObs& sat);
double wideLaneWavelength(const SatObs& sat);

// The frequency (Hz) in which a pair's phase is counted for a type: the band's frequency, or the
// wide lane for type 2; 0 when the system has no such signal.
double typeFrequency(const SatObs& sat, uint16_t type);

// Narrow-lane code of the satellite's L1 and second-frequency codes (m).
double narrowLaneCode(const SatObs& sat);

// Elevation of a record in radians, as the antenna corrections take it.
double elevationRadians(const SatObs& sat);
