// What a receiver cannot have measured is missing, not data. The loaders screen every epoch and
// satellite they fill with these rules and count what they drop; the load summary reports it.
#pragma once
#include <cstdint>
#include <functional>

#include "processor/survey/epoch_store.h"

// What the screen left of one satellite's observation.
enum class ObservationVerdict {
  kept,       // as it was
  l2Dropped,  // the L2 part was not measurable: the observation is kept without it
  dropped,    // nothing of it was measurable: the satellite leaves the epoch
};

// Screens one filled observation of an epoch whose receiver clock is clockMs: non-finite values,
// a phase of exactly 0 where the flags say it was measured, and codes outside the range from a
// receiver on or near the Earth to a satellite of the observation's system (widened by the
// receiver clock's offset) are not measurable. An L2 part so found is cleared from the flags;
// non-finite values of the other signals of a record 27 are cleared with their signal flags.
ObservationVerdict screenObservation(SatObs& obs, double clockMs);

// True when the epoch's receiver clock is a value a receiver can give.
bool measurableClock(double clockMs);

// Counts of one station's load.
struct ObservationDrops {
  int epochs = 0;        // epochs dropped whole (their time or receiver clock)
  int observations = 0;  // satellites dropped from epochs, or their L2 part
};
ObservationDrops& observationDropsOf(uint16_t station);  // station 0 or 1

// Screens every satellite of an accepted epoch of the station: what cannot have been measured
// leaves the epoch (or loses its L2 part) and is counted; markSlip(obs, whole) is told of each,
// before it goes, so that the loader marks the satellite's next observation slipped.
void screenEpochSatellites(EpochRec& epoch, uint16_t station,
                           const std::function<void(const SatObs&, bool whole)>& markSlip);
