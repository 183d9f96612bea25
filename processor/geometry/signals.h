// Signal constants of the satellite systems: frequencies, wavelengths and ionosphere factors by
// band, and the wide-lane and narrow-lane combinations of each system.
#pragma once
#include <cstdint>

#include "h/gnss_codes.h"
#include "h/gnss_constants.h"
#include "processor/survey/epoch_store.h"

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
