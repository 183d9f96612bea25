// Doppler values of the observation records derived from the change of carrier phase since the
// previous record of the same decoder context, and the predictions kept for the next record.
#pragma once
#include <cstdint>

#include "rawdata/unpackers.h"

// dopplerControl: which record-27 signals take part.
enum : uint8_t {
  DOPPLER_NONE = 1,        // no signal
  DOPPLER_ALL = 2,         // every signal found in the previous record
  DOPPLER_MISSING = 3,     // only signals that carry no Doppler of their own (the default)
};

// Record 17: every satellite with valid L1 phase in both records gets the phase rate (or, on an
// L1 slip, the predicted Doppler); others keep their own Doppler and get status bit 7.
// `cur` then becomes the previous record.
void doppler_rec17(urec17_t* cur, urec17_pair_t* state);

// Record 27, signals chosen by `doppler_control` (a value outside 1 to 3 is reported on the
// console and taken as 3). `cur` then becomes the previous record.
void doppler_rec27(urec27_t* cur, urec27_pair_t* state, uint8_t doppler_control);
