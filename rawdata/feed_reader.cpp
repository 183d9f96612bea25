// The byte-feed reader: plain streams and containers from bytes pushed one at a time.
#include <cstring>

#include "rawdata/block_decoding.h"
#include "rawdata/container_format.h"
#include "rawdata/raw_reader.h"
#include "rawdata/record_framer.h"

namespace {

constexpr uint32_t kStartBytes = BLOCK_HEAD_SIZE + SIGNATURE_SIZE;

void discard_front(j01_expand_t* ctx, uint32_t n) {
  if (n > ctx->feed_fill) n = ctx->feed_fill;
  std::memmove(ctx->block_in, ctx->block_in + n, ctx->feed_fill - n);
  ctx->feed_fill -= n;
  ctx->feed_cursor = ctx->feed_cursor > n ? ctx->feed_cursor - n : 0;
}

// A full accumulation first gives up the bytes already framed; a byte that still finds no room
// is refused rather than written past the buffer.
void accumulate(j01_expand_t* ctx, uint8_t byte) {
  if (ctx->feed_fill == BLOCK_IN_SIZE && ctx->plain_mode) discard_front(ctx, ctx->feed_cursor);
  lib_assert(ctx->feed_fill < BLOCK_IN_SIZE);
  if (ctx->feed_fill == BLOCK_IN_SIZE) return;
  ctx->block_in[ctx->feed_fill++] = byte;
}

bool whole_block_held(const j01_expand_t* ctx) {
  return ctx->feed_fill >= BLOCK_HEAD_SIZE &&
         ctx->feed_fill - BLOCK_HEAD_SIZE >= be24(ctx->block_in + 1);
}

// A plain stream that fails to frame tries the accumulated bytes as a block, keeping the plain
// reader as it stands: resetting the decoder at a byte boundary would lose the code's bit
// alignment, and with it the records after the damage.
void start_attempt(j01_expand_t* ctx) {
  ctx->feed_plain_framer = ctx->framer;
  ctx->feed_plain_cursor = ctx->feed_cursor;
  ctx->feed_attempt = 1;
}

// The tried block failed: plain reading goes on where it stood, the next try past this one.
void resume_plain(j01_expand_t* ctx) {
  ctx->plain_mode = 1;
  ctx->feed_attempt = 0;
  ctx->block_fill = ctx->block_cursor = 0;
  ctx->framer = ctx->feed_plain_framer;
  ctx->feed_cursor = ctx->feed_plain_cursor;
  discard_front(ctx, ctx->feed_cursor);
}

int plain_step(j01_expand_t* ctx, uint8_t* status, int huffman) {
  if (ctx->feed_cursor >= ctx->feed_fill) return 0;
  uint8_t st;
  const int t = frame_record(&ctx->framer, ctx->block_in[ctx->feed_cursor++], &st, huffman,
                             &ctx->raw_rec);
  if (t > 0) {
    discard_front(ctx, ctx->feed_cursor);
    return t;
  }
  if (t < 0 && st == J01_SYNC) *status = J01_SYNC;
  if (t < 0 && st != J01_SYNC) {  // the accumulated bytes are read as container blocks
    if (ctx->feed_plain_stream) start_attempt(ctx);
    ctx->plain_mode = 0;
    ctx->feed_cursor = 0;
    ctx->block_fill = ctx->block_cursor = 0;
  }
  return 0;
}

// A whole accumulated block (head at block_in): header, data block or unknown type.
void handle_block(j01_expand_t* ctx, const uint8_t* payload, uint32_t n, uint8_t* status) {
  const uint8_t type = ctx->block_in[0];
  if (type == BLOCK_TYPE_HEADER) {
    if (n > HEADER_MAX_PAYLOAD) *status = J01_BAD_LENGTH;
    else ctx->compatible = header_readable(payload, n);
    return;
  }
  const uint8_t format = format_of(type);
  if (format == BLOCK_NONE) {
    *status = J01_BAD_TYPE;
    return;
  }
  ctx->block_format = format;
  if (has_signature_field(type)) {  // the signature is passed over, not compared
    if (n < SIGNATURE_SIZE) {
      *status = J01_BAD_LENGTH;
      return;
    }
    payload += SIGNATURE_SIZE;
    n -= SIGNATURE_SIZE;
  }
  if (!ctx->compatible) {
    ctx->block_fill = 0;
    *status = J01_NEWER_READER;
    return;
  }
  if (!decode_block(ctx, payload, n)) *status = decode_failure_status(format);
}

// A record of the held block, or the accumulated block once whole. An unsound record inside a
// block only drops the rest of that block.
int block_step(j01_expand_t* ctx, uint8_t* status) {
  bool record_fault = false;
  if (ctx->block_fill != 0) {
    const int t = take_block_record(ctx, status, &record_fault);
    if (record_fault) *status = J01_OK;
    return t > 0 ? t : 0;
  }
  if (ctx->feed_fill < BLOCK_HEAD_SIZE) return 0;
  const uint32_t n = be24(ctx->block_in + 1);
  if (n > BLOCK_MAX_PAYLOAD || n > BLOCK_IN_SIZE - BLOCK_HEAD_SIZE) {
    *status = J01_BZIP2_FAILED;
    return 0;
  }
  if (!whole_block_held(ctx)) return 0;
  handle_block(ctx, ctx->block_in + BLOCK_HEAD_SIZE, n, status);
  discard_front(ctx, BLOCK_HEAD_SIZE + n);
  if (*status != J01_OK || ctx->block_fill == 0) return 0;
  const int t = take_block_record(ctx, status, &record_fault);
  if (record_fault) *status = J01_OK;
  return t > 0 ? t : 0;
}

// The tried block's head cannot begin a block that yields a record.
bool attempt_hopeless(const j01_expand_t* ctx) {
  const uint8_t type = ctx->block_in[0];
  const uint32_t n = be24(ctx->block_in + 1);
  if (n > BLOCK_MAX_PAYLOAD || n > BLOCK_IN_SIZE - BLOCK_HEAD_SIZE) return true;
  if (type == BLOCK_TYPE_HEADER) return n > HEADER_MAX_PAYLOAD;
  return format_of(type) == BLOCK_NONE || (has_signature_field(type) && n < SIGNATURE_SIZE);
}

bool attempt_decided(const j01_expand_t* ctx) {
  return ctx->feed_fill >= BLOCK_HEAD_SIZE && (attempt_hopeless(ctx) || whole_block_held(ctx));
}

// The block tried for a plain stream is taken, as the file reader takes it, only when it yields a
// record; then reading goes on in the container.
int attempt_step(j01_expand_t* ctx) {
  if (!attempt_decided(ctx)) return 0;
  if (!attempt_hopeless(ctx)) {
    const uint32_t n = be24(ctx->block_in + 1);
    uint8_t status = J01_OK;
    handle_block(ctx, ctx->block_in + BLOCK_HEAD_SIZE, n, &status);
    bool record_fault = false;
    const int t = status == J01_OK && ctx->block_fill != 0
                      ? take_block_record(ctx, &status, &record_fault) : -1;
    if (t > 0 && status == J01_OK && !record_fault) {
      discard_front(ctx, BLOCK_HEAD_SIZE + n);
      ctx->feed_attempt = 0;
      return t;
    }
  }
  resume_plain(ctx);
  return 0;
}

bool more_waiting(const j01_expand_t* ctx) {
  if (ctx->plain_mode) return ctx->feed_cursor < ctx->feed_fill;
  if (ctx->feed_attempt) return attempt_decided(ctx);
  return ctx->block_fill != 0 || whole_block_held(ctx);
}

}  // namespace

int feed_block_byte(j01_expand_t* ctx, uint8_t byte, uint8_t* status, int store, uint8_t* more) {
  *status = J01_OK;
  if (store) accumulate(ctx, byte);
  const int t = block_step(ctx, status);
  *more = more_waiting(ctx);
  return t;
}

int feed_byte_core(j01_expand_t* ctx, uint8_t byte, uint8_t* status, int huffman, int store,
                   uint8_t* more) {
  *status = J01_OK;
  *more = 0;
  if (store) accumulate(ctx, byte);
  if (ctx->expect_header) {
    if (ctx->feed_fill < kStartBytes) return 0;
    const uint8_t* b = ctx->block_in;
    const bool container =
        b[0] == 0 && b[1] == 0 && b[2] == 0 && std::memcmp(b + 4, file_signature, SIGNATURE_SIZE) == 0;
    ctx->expect_header = 0;
    ctx->plain_mode = container ? 0 : 1;
    ctx->feed_plain_stream = ctx->plain_mode;
    ctx->feed_cursor = 0;
    if (ctx->plain_mode) reset_plain_reader(ctx);
  }
  int t = 0;
  if (ctx->plain_mode) {
    t = plain_step(ctx, status, huffman);
  } else if (ctx->feed_attempt) {
    t = attempt_step(ctx);
  } else {
    const uint32_t before = ctx->feed_fill;
    uint8_t ignored;
    t = feed_block_byte(ctx, 0, status, 0, &ignored);
    if (*status != J01_OK) {
      // Back to plain reading. When the failing bytes are still all there, the first of them
      // goes, so the two stages cannot hand the same bytes to each other forever.
      if (ctx->feed_fill == before) discard_front(ctx, 1);
      ctx->plain_mode = 1;
      reset_plain_reader(ctx);
      ctx->feed_cursor = 0;
      *status = J01_OK;
    }
  }
  *more = more_waiting(ctx);
  return t;
}

int feed_byte_ex(j01_expand_t* ctx, uint8_t byte, uint8_t* status, int store, uint8_t* more) {
  return feed_byte_core(ctx, byte, status, 1, store, more);
}

int feed_byte(j01_expand_t* ctx, uint8_t byte, uint8_t* status) {
  if (ctx->expect_header) ctx->feed_plain_stream = 1;  // uncoded records: a plain stream
  ctx->expect_header = 0;
  uint8_t more;
  return feed_byte_core(ctx, byte, status, 0, 1, &more);
}
