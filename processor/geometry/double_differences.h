// Single and double differences between the two stations' current epochs (stationEpoch1,
// stationEpoch2): carrier phase, code, geometric range in cycles or metres, their residuals, the
// geometry-free combination, and the folding of code-minus-carrier values to a light-millisecond.
//
// The four records of a double difference come in the order r1, j1, r2, j2: the reference and the
// other satellite at station 1, then at station 2. Phases are in cycles, but GLONASS double
// differences (whose satellites have different wavelengths) are in metres.
//
// Ambiguity arrays hold ambiguityCount doubles addressed by ambiguityIndex (one integer per
// satellite; entry 0 stays 0). Arrays of repairCodeMsJumps are addressed the same way.
#pragma once
#include <cstdint>

#include "h/sat_index.h"
#include "processor/survey/epoch_store.h"

constexpr int ambiguityCount = satIndexCount;

// The array entry of a satellite; 0 (no entry) for an unknown system or number.
int ambiguityIndex(const SatObs* sat);

// (j2 - r2) - (j1 - r1).
inline double ddOf(double r1, double j1, double r2, double j2) { return (j2 - r2) - (j1 - r1); }

// Distance between the epoch's station position and the record's satellite position.
double satRange(const EpochRec* epoch, const SatObs* sat);

// Station 2 of the current epoch = station 1 + baseline; getBaseline gives station 2 - station 1.
void setRoverFromBaseline(const double baseline[3]);
void getBaseline(double baseline[3]);

double ddPhase(const SatObs* r1, const SatObs* j1, const SatObs* r2, const SatObs* j2,
               const double* ambiguities, uint16_t type, uint8_t pFlag);
double ddCode(const SatObs* r1, const SatObs* j1, const SatObs* r2, const SatObs* j2,
              uint16_t type, uint32_t systemFilter, uint8_t pFlag);
double ddRangeCycles(const SatObs* r1, const SatObs* j1, const SatObs* r2, const SatObs* j2,
                     uint16_t band);
double ddRange(const SatObs* r1, const SatObs* j1, const SatObs* r2, const SatObs* j2);
double ddPhaseResidual(const SatObs* r1, const SatObs* j1, const SatObs* r2, const SatObs* j2,
                       const double* ambiguities, uint16_t type, uint8_t pFlag);
double ddCodeResidual(const SatObs* r1, const SatObs* j1, const SatObs* r2, const SatObs* j2,
                      uint16_t type, uint32_t systemFilter, uint8_t pFlag);
// L1 minus L2 phase double differences in metres, each with its own ambiguities.
double ddGeometryFree(const SatObs* r1, const SatObs* j1, const SatObs* r2, const SatObs* j2,
                      const double* ambiguitiesL1, const double* ambiguitiesL2);

// Single differences (station 2 - station 1) of one satellite.
double sdPhase(const SatObs* s1, const SatObs* s2, const double* ambiguities, uint16_t band,
               uint8_t pFlag);
double sdPhaseFraction(const SatObs* s1, const SatObs* s2, uint16_t band);
double sdCode(const SatObs* s1, const SatObs* s2, uint16_t type);
// With code the receivers' clock difference taken from the codes is added (the result is then
// the code single difference in cycles); with update the half-cycle state is set anew from the
// two epochs' half-cycle flags.
double sdRangeCycles(const SatObs* s1, const SatObs* s2, uint16_t band, uint8_t withCode,
                     uint8_t updateHalfCycle);
double sdPhaseResidual(const SatObs* s1, const SatObs* s2, const double* ambiguities,
                       uint16_t band, uint8_t pFlag, uint8_t withCode, uint8_t updateHalfCycle);
void resetHalfCycleState();  // back to 0, as at load

// Per record: the band's code-minus-carrier combination folded into +-half a light-millisecond,
// minus reference; a change of more than 100 m goes into the reference and gives 0.
void repairCodeMsJumps(SatObs* const* list, double* out, double* reference, int n, uint16_t band);
