// Data segments: stretches of the common epochs in which at least N satellites are tracked on the
// wide lane without a cycle slip. Up to ten are kept; each is extended as far as its satellites
// stay usable, gets a reference satellite, and one of them is chosen as the optimum.
//
// Per-satellite state is addressed by the system-unique satellite index (h/sat_index.h).
#pragma once
#include <cstdint>

#include "h/sat_index.h"
#include "processor/survey/epoch_store.h"

struct DataSegment {
  EpochRec* start1;  // first common epoch at station 1 (null: an unused slot) and station 2
  EpochRec* start2;
  EpochRec* end1;    // last common epoch
  EpochRec* end2;
  EpochRec* extendedStart1;  // how far back the segment's satellites stay usable
  EpochRec* extendedStart2;
  EpochRec* extendedEnd1;    // how far forward they stay usable
  EpochRec* extendedEnd2;
  int32_t duration;          // whole seconds, end minus start
  uint8_t present[satIndexCount];  // set for the satellites of the segment
  int32_t satCount;          // chain satellites with a presence flag
  int32_t refSat;            // number of the reference satellite
  int32_t refIndex;          // its satellite index (0: none chosen)
  int32_t minCommonEpochs;   // the reference's smallest count of epochs shared with a partner
  int32_t avgCommonEpochs;   // its summed counts over the satellite count
};

constexpr int dataSegmentSlots = 10;
extern DataSegment dataSegments[dataSegmentSlots];

// The pair lists of the current common epoch as the chain's steps select them: all systems,
// P flag 0.
struct EpochPairs {
  SatObs* good1[maxEpochSats];
  SatObs* good2[maxEpochSats];
  SatObs* slipped1[maxEpochSats];
  SatObs* slipped2[maxEpochSats];
  uint32_t good = 0;
  uint32_t slipped = 0;
  uint32_t lost = 0;
  void select(uint32_t* pending, uint16_t type, int32_t refSat);
  void markSlippedPending(uint32_t* pending) const;  // they stay slipped from now on
};

// Pending flags that keep every satellite outside the segment out of the good lists for a pass.
void setPendingOutside(uint32_t* pending, const DataSegment& segment);

// The satellites whose ambiguities the chain resolves: numbers 1 to 32 of GPS and of Galileo.
bool chainSatellite(int index);

// Whole seconds of an epoch time in ms, truncated (NaN gives 0, huge values are clamped).
long epochSeconds(double timeMs);

// manual 0 tries N = 7, 6, 5; 1 asks for N. 0 a segment was chosen, 1 cancelled, 2 none found.
int selectDataSegment(int manual, DataSegment** chosen);

// Scans the common epochs for segments of at least minSats satellites (interactive: asks for it);
// a segment's satellites are tracked without a slip at each of its epochs (or bridged by the
// slip fixer). 0 with *optimum set, 1 cancelled or no common epoch, 2 none found.
int buildDataSegments(int interactive, int minSats, DataSegment** optimum);

// The automatic choice: an optimum of N = 7 (6) is accepted with 60 s (180 s) and 60 common
// epochs; the optimum of N = 5 gives way to a fallback of an earlier N when it is short, has
// fewer than 60 common epochs and the fallback has at least as many (fallback may be null).
bool segmentAcceptedAt(int minSats, const DataSegment& segment);
bool fallbackReplaces(const DataSegment& optimum, const DataSegment* fallback);

// Extended epochs, reference satellite and statistics of every used slot.
void chooseSegmentRefSv();

// The optimum of the used slots; the first used slot when no slot has a positive minimum.
void chooseOptimumSegment(DataSegment** optimum);
