// Triple-difference repair of wide-lane cycle slips: a satellite that comes back slipped after
// a short outage gets the integer size of its slip, estimated from the change of its double-
// difference residuals against every suitable reference between the last epoch before the
// outage and the slip epoch, and every later wide-lane double difference carries it.
//
// Per-satellite state is addressed by the satellite index (h/sat_index.h). GLONASS pairs have
// no wide-lane double difference in cycles: the fixer neither repairs nor references them, and
// it only pairs satellites of one system.
#pragma once
#include <cstdint>

#include "h/sat_index.h"
#include "processor/survey/epoch_store.h"

constexpr int32_t slipOutageLimitMs = 300000;  // a longer (or equal) outage is not repaired
constexpr double slipAcceptLimit = 0.2;        // cycles from the nearest integer

// Counts of one satellite over a run; times and gaps in ms.
struct SlipFixStats {
  uint32_t fixes;
  int32_t maxGap;
  int32_t maxGapTime;  // the earlier epoch of the largest gap
  double maxResidual;
  int32_t maxResidualTime;
  uint32_t unfixed;
  uint32_t iodeFailures;
  uint32_t failedFixes;
  double maxFailedResidual;
  int32_t maxFailedTime;
};

// Working state of one satellite during a run.
struct SlipSatState {
  bool seen;            // has been in a good pair
  int32_t lastGoodTime;
  bool inBatch;
  bool candidate;       // reference candidate of the current slip epoch
  uint8_t refIode;
  uint8_t batchIode;
  bool active;          // correction written into later station-1 records
  int32_t correction;
};

// A pair list: station-1 and station-2 records of the same satellites.
struct SlipPairList {
  SatObs* s1[maxEpochSats];
  SatObs* s2[maxEpochSats];
  int n = 0;
  void add(SatObs* a, SatObs* b) {
    if (n >= maxEpochSats) return;
    s1[n] = a;
    s2[n++] = b;
  }
};

// The two stations' records of one common epoch.
struct EpochPairRef {
  EpochRec* e1;
  EpochRec* e2;
};

// Runs the fixer over all common epochs. manual 1 shows the report and asks to go on; type is
// the observable (2 wide lane). 0 to go on, 1 to stop the chain.
int fixCycleSlips(int manual, uint16_t type);

// Means of both stations' positions over the common epochs with C/A-code positions (type 4 at
// both); *count those epochs (0 leaves the means unset). With none, the fixer takes the station
// coordinates of the parameter file when there are any, and otherwise stops (the automatic
// chain after a key).
void meanCodePositions(double mean1[3], double mean2[3], uint32_t* count);

// One repair step: fix and ref (the earlier epoch's records) against batch and candidates (the
// slip epoch's). Fixed satellites get their correction, every fix-list satellite leaves the
// batch, and the bridged epochs are marked.
void fixWideLaneSlipBatch(const SlipPairList& fix, const SlipPairList& ref,
                          const SlipPairList& batch, const SlipPairList& candidates,
                          SlipSatState* sats, EpochPairRef earlier, EpochPairRef slip,
                          int32_t slipTime, const double mean1[3], const double mean2[3],
                          SlipFixStats* stats, uint16_t type);

// Marks the common epochs after earlier and before slip: fix bits 0x01 | 0x02 on station 1's
// records of the fixed satellites; where a station lacks one, a record holding only the table
// index (at station 1 also fix bits 0x03) is appended while the epoch has room (a full epoch
// of maxEpochSats records is left as it is). Fix bit 0x02 on both slip-epoch records.
// The cursors are left as they were.
void markFixedSvs(EpochPairRef earlier, EpochPairRef slip, SatObs* const* fixed1,
                  SatObs* const* fixed2, int n);

// The summary of satIndexCount satellites' statistics after count C/A-code epochs;
// knownPositions adds the line that the parameter file's station coordinates stood in for them.
void printSlipFixReport(const SlipFixStats* stats, uint32_t count, bool knownPositions = false);
