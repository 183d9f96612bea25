// Record expansion: the raw record just read becomes an unpacked record in the caller's slots.
// A compressed record is first rebuilt by its codec; the plain record is checked (ETX,
// checksum), unpacked and, for position and observation records, decimated.
#pragma once
#include <cstdint>

#include "rawdata/decimation.h"
#include "rawdata/expand_context.h"
#include "rawdata/unpackers.h"

constexpr uint16_t EXPAND_NO_OUTPUT_TYPE = 0xFFFF;

// Expands ctx->raw_rec of the given type (as read_record returned it). Returns the unpacked
// length, 0 for no output. out_type receives the output record type (0xFFFF for a type without
// an unpacker); it is left alone when err is set: 7 the codec could not rebuild the record (or
// no codec is available for the type), 5 no ETX, 2 checksum mismatch, 3 a record too short or
// with counts beyond its structure, 10 data that do not inflate.
int16_t expand_record(j01_expand_t* ctx, int16_t type, uint16_t* out_type, uint8_t* err);

// expand_record with the output type discarded.
int16_t expand_record_short(j01_expand_t* ctx, uint8_t type, uint8_t* err);

// Copies raw_rec whole (data and fill) into work_rec; returns 0.
uint8_t copy_raw_record(j01_expand_t* ctx);

// A codec's pre-step: rebuilds ctx->raw_rec into ctx->work_rec (setting its fill) and returns 0,
// or a non-zero error. `check` is 0 for records from stripped blocks, which carry no checksum.
using expand_codec_t = uint8_t (*)(j01_expand_t* ctx, uint8_t check);
