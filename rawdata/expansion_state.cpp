/*
 * Zeroes the previous records, so a file's first record matches no earlier satellite.
 */
#include "rawdata/expansion_state.h"

#include <cstring>

void expand_state_init(expand_state_t* state) {
  std::memset(&state->prev_rec17, 0, sizeof(state->prev_rec17));
  std::memset(&state->prev_rec27, 0, sizeof(state->prev_rec27));
  decimate_init(&state->decimateState);
}
