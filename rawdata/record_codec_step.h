// The codec step of the encoder: the packed record in work_rec becomes the record that goes to
// the file in out_rec, through the codec of its family with the key or difference choice.
#pragma once
#include <cstdint>

#include "rawdata/compress_context.h"

// Key record due: none yet, time gone back, or 10 minutes or more since the family's last key
// (unsigned 32-bit arithmetic); a key sets *last to t.
bool key_record_due(uint32_t* last, uint32_t t, bool forced);

// Runs the codec of the record type into out_rec (fill = its length); types without a codec
// are copied. False (out_rec empty, err 3) for a record the codec cannot carry.
bool compress_codec_step(j01_compress_t* ctx, uint8_t type, uint8_t* err);

// Milliseconds of a record time for the key rule: NaN and values outside 32 bits give 0.
uint32_t key_time_ms(double t);
