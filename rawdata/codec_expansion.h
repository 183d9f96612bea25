// The codec pre-steps of record expansion: each rebuilds the compressed record in ctx->raw_rec
// into ctx->work_rec through the codec state of its type in the context.
#pragma once
#include <cstdint>

#include "rawdata/record_expansion.h"

// The pre-step of a compressed type, or null for a type without a codec here.
expand_codec_t codec_expander(uint8_t type);

uint8_t expand_type36(j01_expand_t* ctx, uint8_t check);  // record 27, 36 to 39
uint8_t expand_type41(j01_expand_t* ctx, uint8_t check);  // record 40
uint8_t expand_type54(j01_expand_t* ctx, uint8_t check);  // record 11 difference, 55 key
uint8_t expand_type56(j01_expand_t* ctx, uint8_t check);  // record 29 difference, 57 key
uint8_t expand_type66(j01_expand_t* ctx, uint8_t check);  // record 17 alternative, 66 67 74 75
uint8_t expand_type68(j01_expand_t* ctx, uint8_t check);  // record 17, 68 69 76 77
uint8_t expand_type84(j01_expand_t* ctx, uint8_t check);  // record 25, 84 and 85 key
