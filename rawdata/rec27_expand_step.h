// The expansion step's pre-step for the compressed record-27 types 36 to 39.
#pragma once
#include <cstdint>

struct j01_expand_t;

// Rebuilds ctx->raw_rec (type 36, 37, 38 or 39) into ctx->work_rec through ctx->rec27State and
// sets work_rec's fill to the rebuilt length. `check` 1 tests the rebuilt record's checksum
// (0 for records from stripped blocks). Returns 0 or the codec's status.
uint8_t expand_rec27_record(j01_expand_t* ctx, uint8_t check);
