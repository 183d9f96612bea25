// One simulated observation: the code and phase of one satellite's signals at one station, with
// noise, antenna phase centre, troposphere and ionosphere, its identity, signal strengths and
// signal words. The run (simulator_run.cpp) walks the epochs, satellites and stations and hands
// each entry, which already holds the satellite's state, elevation and azimuth, to this step.
#pragma once
#include <cstdint>

#include "processor/geometry/ionosphere.h"
#include "processor/geometry/troposphere.h"
#include "processor/survey/epoch_store.h"
#include "simulator/observation_errors.h"
#include "simulator/scenario.h"

// The signals of one satellite: frequencies, wavelengths and signal words of its system.
struct Signals {
  double f[4];
  double lambda[4];
  uint32_t types[4], altTypes[4], bands[4];
};

// What one observation needs besides the station's epoch and the satellite's entry.
struct ObservationInputs {
  const ScenarioControl* control;
  const SimControl* controlCopy;
  const SimStation* stationCopy;
  const ScenarioStation* station;
  const Signals* signals;
  const SlipWindowParams* slipWindow;
  uint16_t s, i, p;
  uint32_t system;
  double t;
  uint16_t week;
  double satClock;
  double tropoHeight;
  cTropoModel* tropo;
  cIonoModel* iono;
};

// A per-satellite switch of the scenario (satellite number p) that is on.
bool switchedOn(const double* perSatellite, uint16_t p);

// Fills the observation of the entry obs in the station's epoch record.
void buildObservation(const ObservationInputs& in, EpochRec& epoch, SatObs& obs);
