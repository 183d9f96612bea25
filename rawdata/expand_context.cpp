/*
 * Puts a caller-owned decoder context into the state that a new file needs. The record slots come
 * out null, so the caller fills them after expand_init, not before.
 */
#include "rawdata/expand_context.h"

#include <cstring>

#include "rawdata/codec_states.h"

void framer_reset(rec_framer_t* framer) {
  std::memset(framer->window, 0, sizeof framer->window);
  framer->fill = 0;
  std::memset(framer->decoded, 0, sizeof framer->decoded);
  // Decoding starts between codes, which is what the root stands for.
  framer->node = huff_tree_root();
}

void expand_init(j01_expand_t* ctx) {
  for (void*& slot : ctx->rec_slots) slot = nullptr;
  framer_reset(&ctx->framer);
  std::memset(&ctx->work_rec, 0, sizeof ctx->work_rec);
  std::memset(&ctx->raw_rec, 0, sizeof ctx->raw_rec);
  rec17b_reset(&ctx->rec17bState);
  codec_states_reset(ctx);
  std::memset(ctx->rec19_aux, 0, sizeof ctx->rec19_aux);
  ctx->dopplerControl = 3;
  ctx->interval_pos = ctx->interval_obs = 0.0f;
  ctx->kept_pos = ctx->kept_obs = 0;
  ctx->plain_mode = 1;
  ctx->expect_header = 1;
  ctx->block_fill = ctx->block_cursor = 0;
  ctx->feed_fill = ctx->feed_cursor = 0;
  ctx->feed_plain_stream = ctx->feed_attempt = 0;
  ctx->feed_plain_cursor = 0;
  framer_reset(&ctx->feed_plain_framer);
  ctx->compatible = 1;
  ctx->block_format = BLOCK_NONE;
  // -1 means unknown; 0 would claim that the whole file holds no block head.
  ctx->scan_clear_from = -1;
  ctx->scan_resume_at = 0;
  expand_state_init(&ctx->expansion);
}
