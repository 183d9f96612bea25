// Error models of the simulated observations: code and phase noise, outages of a station,
// cycle-slip events inside slip windows, signal strength by elevation and antenna phase-centre
// tables. Every random number comes from the 15-bit generator, seeded by the noise model's
// reset; the order of the draws is part of the behaviour, so a seed repeats a run.
#pragma once
#include <cstdint>

#include "simulator/scenario.h"

constexpr int simSatelliteIndices = 121;  // satellite indices 1 to 120; 0 unused

// An elevation (degrees) as the elevation tables read it: within 0 to 90, NaN as 0.
double tableElevation(double e);

// The slip window the current satellite lies in, handed to the noise and slip models.
struct SlipWindowParams {
  uint8_t inside;             // non-zero: the window's effects apply
  SlipWindowEffects effects;  // values 4 to 16 of the window's column
};

// In-progress flags of slip events per satellite index and band (L1, L2, L5); the run owns them.
using SlipState = uint8_t[simSatelliteIndices][3];

// A uniform variate in [0, 1] and a Gaussian one (sum of 12 uniforms less 6).
double simUniform();
double simGaussian();

// Noise of observable kind 0-5 (0-2 L1, L2, L5 code in m; 3-5 L1, L2, L5 phase in cycles) of
// satellite index i (1 to 120) at station s and elevation e (degrees): elevation-dependent white
// noise plus a first-order Gauss-Markov process. The process is kept per satellite index, so
// satellites of different systems with the same number never share it. Gives the error and its
// variance. Kind -1 resets the model and seeds the generator with the control's randomSeed; it
// gives 0.
double simObsError(const SimControl* control, const SimStation* station, uint16_t i, uint16_t s,
                   double e, int kind, const SlipWindowParams* slipWindow, double* variance);

// Outage of all signals of station s at time t (s of week): 1 while it lasts. An outage that
// starts sets all 121 loss flags of the station to 7. A null station resets the model.
uint8_t simOutage(const SimStation* station, uint16_t s, uint8_t* lossFlags, double t);

// Slip events of satellite index i at time t: 1 while one is in progress on any band. Without
// a window it draws the satellite's uniforms; with one it starts and ends events using them,
// marking a started event's band in the loss-flags byte (bit 0 L1, 1 L2, 2 L5). Index 0
// clears the slip state.
uint8_t simCycleSlip(uint16_t i, uint8_t* lossFlags, double t, const SlipWindowParams* slipWindow,
                     SlipState& slipState);

// Modelled C/N0 (dB-Hz) at elevation e (degrees, read within 0 to 90): bands 0 and 4 have the
// L1 table, every other band the L2 table.
double simCn0(double e, uint8_t band);

// With a station list: builds each station's L1 and L2 phase-centre tables (cycles, elevations
// 0 to 90 degrees, azimuth 0) and gives 0, or -7 (no antenna data), -8 (no calibration file),
// -9 (antenna not usable). Without a list: station s's corrections at elevation e into l1, l2.
int16_t simAntennaTables(const SimStation* stations, uint16_t count, uint16_t s, double e,
                         double* l1, double* l2);

// Phase-centre correction of an antenna at elevation e and azimuth az (degrees) in cycles:
// band 0 (and 4) of the L1 wavelength, else of the L2 wavelength.
double antennaPhaseCycles(double e, double az, uint16_t number, uint16_t band);
