// What expansion keeps from record to record of one file: the previous observation records with
// their Doppler predictions, and the decimation state. It lives in the decoder context.
#pragma once

#include "rawdata/decimation.h"
#include "rawdata/unpackers.h"

struct expand_state_t {
  urec17_pair_t prev_rec17;
  urec27_pair_t prev_rec27;
  decimate_t decimateState;
};

// Clears the previous records and resets decimation (expand_init does it for each file).
void expand_state_init(expand_state_t* state);
