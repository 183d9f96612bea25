// Satellite positions, elevations, azimuths and troposphere terms of the common epochs.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "processor/survey/epoch_store.h"
#include "processor/survey/station_records.h"

// GPS week of the GPS or Galileo ephemeris used last (0 before any); other systems' satellite
// times are taken in it.
extern uint16_t ephWeek;

class cTropoModel;

// The station positions written into the common epochs and the heights of their troposphere.
struct StationFix {
  double pos1[3] = {0, 0, 0};
  double pos2[3] = {0, 0, 0};
  double height1 = 0, height2 = 0;
  double pdop = 0;
  uint8_t posType = 0, satCount = 0;
  bool known = false;  // from the parameter file or record 11; else both stay at the origin
};

// Station 1 from the parameter file or record 11 (station 2 left at the origin).
StationFix stationOneFix();
// Station 2 at pos2, with its height.
void placeStationTwo(StationFix& fix, const double pos2[3]);

// Clears the held ephemeris choice of every GPS and Galileo satellite: a new pass over the
// epochs chooses afresh.
void resetEphemerisChoice();

// Station 2's satellite positions before the Earth-rotation term (x and y; the term leaves z),
// in the order of a pass over the common epochs. The first pass that is given them keeps them;
// a later pass rotates them for its own station 2 instead of evaluating the orbits again (station
// 1's positions, which do not depend on station 2, stay as that first pass wrote them). They hold
// while the epochs, their observations and the ephemerides stay as they were at the first pass:
// keep them no longer than such a run of passes.
// What a pass over the common epochs that evaluates the orbits takes, planned in order (see
// planEpoch) so that its epochs can then be computed side by side.
struct EvaluationPlan {
  std::vector<uint16_t> choices;     // the broadcast record each satellite takes, in pass order
  std::vector<size_t> choiceStarts;  // epoch k's choices from choiceStarts[k]
  std::vector<size_t> keptStarts;    // its orbit positions from keptStarts[k] (see Station2Orbits)
  size_t kept = 0;                   // positions the pass computes
  uint16_t week = 0;                 // GPS week of the last record a position comes from
  bool weekSet = false;
};

class Station2Orbits {
 public:
  bool kept() const { return kept_; }
  void startPass(size_t entries);  // entries: at most as many as the pass keeps
  void startEpoch();               // the keeping pass reaches its next epoch
  void keep(const double xy[2]);
  void startPlannedPass(const EvaluationPlan& plan);  // a keeping pass computed side by side
  void keepAt(size_t entry, const double xy[2]);      // its position `entry` (in pass order)
  bool restore(double satPos[3]);  // the next kept position's x and y; false past the last
  void endPass() { kept_ = true; }

  // The kept positions of the keeping pass's epoch k: entries first(k) to first(k + 1) - 1.
  size_t epochs() const { return epochStarts_.size(); }
  size_t first(size_t k) const { return k < epochStarts_.size() ? epochStarts_[k] : xy_.size() / 2; }
  const double* xy(size_t entry) const { return &xy_[2 * entry]; }

 private:
  std::vector<double> xy_;
  std::vector<size_t> epochStarts_;
  size_t next_ = 0;
  bool kept_ = false;
};

// One common epoch (e2 at station 2, e1 at station 1): the fix's positions written into both
// and every satellite seen at both stations computed. With keepUnpositioned a station-2 record
// without a satellite position is left as it is. With orbits (see Station2Orbits) station 2's
// orbit positions are kept, or, once kept, reused. Returns the records that received a position.
long prepareEpoch(EpochRec* e2, EpochRec* e1, const StationFix& fix, cTropoModel& tropo,
                  bool keepUnpositioned, Station2Orbits* orbits = nullptr);

// Epoch k of a pass over the epochs of the pass that kept orbits, as prepareEpoch computes it
// with them reused (unpositioned records left as they are); it touches nothing but the two
// records and tropo, so that epochs can be computed side by side. False when the epoch does not
// use exactly its own kept positions: the pass must then run in order with prepareEpoch.
bool reprepareEpoch(EpochRec* e2, EpochRec* e1, const StationFix& fix, cTropoModel& tropo,
                    const Station2Orbits& orbits, size_t k);

// Epoch k of an evaluating pass, planned in order: appends the broadcast records its satellites
// take to plan (each satellite's held choice moves as prepareEpoch would move it). False when a
// satellite needs more than its broadcast records (another system): such a pass runs in order.
bool planEpoch(EpochRec* e2, EpochRec* e1, bool keepUnpositioned, EvaluationPlan& plan);

// Epoch k of a planned pass, as prepareEpoch computes it in order (orbits, when given, are kept
// in the planned places); it touches nothing but the two records, tropo and its own places in
// orbits. Returns the records that received a position, -1 should the plan not fit the epoch.
long evaluateEpoch(EpochRec* e2, EpochRec* e1, const StationFix& fix, cTropoModel& tropo,
                   bool keepUnpositioned, const EvaluationPlan& plan, size_t k,
                   Station2Orbits* orbits);

// Fixes both stations' positions into every common epoch and computes, for every satellite seen
// at both stations, its position at each station's transmit time, elevation, azimuth and
// tropospheric delay. Returns the number of satellite records that received a position (two per
// satellite and common epoch, one at each station).
long prepareSatPositions();

// Positions of one satellite seen at station A (satA in epoch a) and station B. 1 when both
// records received a position, 0 without a usable ephemeris or satellite state.
int computeSatPositions(const EpochRec* a, const EpochRec* b, SatObs* satA, SatObs* satB);

// Seconds of week of an epoch time in milliseconds (times run on past the week's end).
double epochSecondsOfWeek(double timeMs);

// The ephemeris of a satellite's table entry for time of week tow: a fresh choice takes the
// latest record transmitted at or before tow; a held choice moves at most one record forward.
uint16_t chooseEphemeris(const EphRec* records, uint16_t count, uint16_t& current,
                         uint8_t& chosen, double tow);
