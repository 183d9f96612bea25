// The codec states that the decoder context (j01_expand_t) and the encoder context
// (j01_compress_t) both hold, one per compressed record family, set back together.
#pragma once
#include "rawdata/rec11_codec.h"
#include "rawdata/rec17_codec.h"
#include "rawdata/rec25_codec.h"
#include "rawdata/rec27_codec.h"
#include "rawdata/rec29_codec.h"
#include "rawdata/rec40_codec.h"

// Every shared codec state of ctx as before a file's first record.
template <typename Context>
void codec_states_reset(Context* ctx) {
  rec11_reset(&ctx->rec11State);
  rec17_reset(&ctx->rec17State);
  rec25_reset(&ctx->rec25State);
  rec27_reset(&ctx->rec27State);
  rec29_reset(&ctx->rec29State);
  rec40_reset(&ctx->rec40State);
}
