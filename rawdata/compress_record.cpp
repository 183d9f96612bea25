// The encoder: context set-up, the record path (length completion, decimation, packer, codec,
// delivery) and the end of a file.
#include <cmath>
#include <cstring>

#include "rawdata/codec_states.h"
#include "rawdata/compress_context.h"
#include "rawdata/container_writer.h"
#include "rawdata/record_codec_step.h"
#include "rawdata/record_packers.h"

namespace {

constexpr uint8_t kType16 = 16, kType20 = 20;
constexpr uint16_t kRec16Fits = 249;  // payloads of 249 bytes or more overrun LEN
constexpr uint16_t kRec20Fits = 244;  // texts of 244 bytes or more overrun LEN

urec_header_t* header_of(j01_compress_t* ctx) {
  return static_cast<urec_header_t*>(ctx->rec_slots[SLOT_HEADER]);
}

// Length of the zero-terminated text at `at` within `room` bytes; room when unterminated.
uint16_t text_length(const uint8_t* bytes, uint16_t at, uint16_t room) {
  // An offset at or past the end counts as empty text; without this, room - at could go negative
  // and reach memchr as a huge size.
  if (at >= room) return 0;
  const void* end = std::memchr(bytes + at, 0, room - at);
  return static_cast<uint16_t>(end ? static_cast<const uint8_t*>(end) - (bytes + at) : room - at);
}

// ---- Decimation ----

enum family_t : uint8_t { FAMILY_NONE, FAMILY_POSITION, FAMILY_OBSERVATION };

family_t family_of(uint8_t type) {
  if (type == 11 || type == 29) return FAMILY_POSITION;
  if (type == 17 || type == 27) return FAMILY_OBSERVATION;
  return FAMILY_NONE;
}

int32_t interval_ms(float seconds) {
  // Fractions of a millisecond are cut off: 1.5 s gives 1500, 0.0005 s gives 0. The clamp comes
  // before the cast because converting a double outside the int32_t range is undefined.
  const double ms = std::trunc(static_cast<double>(seconds) * 1000.0);
  return ms < 1.0 ? 0 : ms > 2147483647.0 ? 2147483647 : static_cast<int32_t>(ms);
}

// True when the record stays; a kept record counts in kept_pos or kept_obs.
bool decimation_keeps(j01_compress_t* ctx, uint8_t type) {
  const family_t family = family_of(type);
  if (family == FAMILY_NONE) return true;
  const float interval = family == FAMILY_POSITION ? ctx->interval_pos : ctx->interval_obs;
  // The negated comparison makes NaN mean no decimation as well. This return skips the counters,
  // so kept_pos and kept_obs grow only while an interval is set.
  if (!(interval > 0.0f)) return true;
  const int32_t i = interval_ms(interval);
  decimate_t* st = &ctx->decimateState;
  void* rec = ctx->rec_slots[packer_slot(type)];
  uint8_t keep = 1;
  switch (type) {
    case 11: keep = decimate_rec11(st, static_cast<urec11_t*>(rec), i); break;
    case 29: keep = decimate_rec29(st, static_cast<urec29_t*>(rec), i); break;
    case 17: keep = decimate_rec17(st, static_cast<urec17_t*>(rec), i, &st->report); break;
    default: keep = decimate_rec27(st, static_cast<urec27_t*>(rec), i); break;
  }
  if (!keep) return false;
  ++(family == FAMILY_POSITION ? ctx->kept_pos : ctx->kept_obs);
  return true;
}

// ---- Delivery ----

// Mode 0: the record's Huffman code, and the sync symbol after every 600th record.
int32_t deliver_plain(j01_compress_t* ctx) {
  uint32_t n =
      huff_encode_buffer(&ctx->huff_bits, ctx->out_rec.data, ctx->out_bytes, ctx->out_rec.fill);
  // compress_dispatch raises records_packed before delivery, so the first sync comes right after
  // record 600, appended to the same output at out_bytes + n.
  if (ctx->records_packed % COMPRESS_SYNC_EVERY == 0) {
    n += static_cast<uint32_t>(
        huff_encode_symbol(&ctx->huff_bits, HUFF_SYNC, ctx->out_bytes + n, 0));
    n += static_cast<uint32_t>(huff_encode_symbol(&ctx->huff_bits, 0, ctx->out_bytes + n, 1));
  }
  ctx->out_count = n;
  return static_cast<int32_t>(n);
}

// A record of types 74 to 77 shorter than 259 bytes has no stripped form (its LEN would have
// to state a stripped length below 256).
bool has_stripped_form(const rec_buf_t* rec) {
  // A compressed record loses 3 bytes, so 258 would leave 255, while 259 leaves 256.
  return !(is_long17_type(rec->data[2]) && rec->fill < 259);
}

// Writes the gathered block. A block that cannot be written is dropped: its records are
// counted, the first failure is kept for compress_finish, and block_buf is free again.
int32_t flush_block(j01_compress_t* ctx, uint8_t* err) {
  const int32_t n = write_block(ctx, err);
  if (*err == J01_OK) return n;
  ctx->records_dropped += ctx->records_in_block;
  ctx->records_in_block = 0;
  // The fill has to return to 0 here, or deliver_block would go on appending to a block already at
  // its limit.
  ctx->block_fill = 0;
  ctx->block_whole = 0;
  if (ctx->block_error == J01_OK) ctx->block_error = *err;
  return 0;
}

void append_record(j01_compress_t* ctx, bool stripped) {
  const rec_buf_t* rec = &ctx->out_rec;
  const uint16_t len = rec->fill;
  if (!stripped) {
    std::memcpy(ctx->block_buf + ctx->block_fill, rec->data, len);
    ctx->block_fill += len;
    return;
  }
  const uint8_t type = rec->data[2];
  // Copying n bytes from data + 1 leaves out the STX and cuts off the tail: a 20-byte uncompressed
  // record is stored as 16 bytes. The length is then rewritten for the stripped size, with its
  // fields one index lower than in the full record.
  const uint16_t n = static_cast<uint16_t>(len - (is_compressed_type(type) ? 3 : 4));
  uint8_t* dst = ctx->block_buf + ctx->block_fill;
  std::memcpy(dst, rec->data + 1, n);
  set_record_length(type, n, &dst[0], &dst[2]);
  ctx->block_fill += n;
}

int32_t deliver_block(j01_compress_t* ctx, uint8_t* err) {
  const uint16_t len = ctx->out_rec.fill;
  const bool stripping = ctx->compress_mode == COMPRESS_BZIP2_STRIPPED;
  const bool whole = stripping && !has_stripped_form(&ctx->out_rec);
  // A block is written in one form, so switching between stripped and whole records closes the
  // open block first. An empty block can take either form.
  const bool form_changes = stripping && ctx->block_fill > 0 && whole != (ctx->block_whole == 1);
  int32_t result = 0;
  // Counts the unstripped length, so a stripped record leaves 3 or 4 bytes of margin. The limit
  // never exceeds the size of block_buf, which is what lets append_record copy without a check.
  if (form_changes || len + ctx->block_fill > compress_block_limit(ctx))
    result = flush_block(ctx, err);
  // Set after the flush, while which block_whole still describes the old block. The current record
  // joins the new block even when the old one failed, so result and err speak of the earlier block
  // only.
  ctx->block_whole = whole ? 1 : 0;
  append_record(ctx, stripping && !whole);
  ++ctx->records_in_block;
  return result;
}

}  // namespace

uint32_t compress_block_limit(const j01_compress_t* ctx) {
  const bool big = ctx->compress_best && ctx->compress_mode != COMPRESS_HUFFMAN;
  return big ? COMPRESS_BLOCK_SIZE : COMPRESS_BLOCK_LIMIT;
}

void compress_reset_codecs(j01_compress_t* ctx) {
  codec_states_reset(ctx);
}

void compress_init(j01_compress_t* ctx) {
  // Slot pointers are cleared, so the caller sets them after this call; the same goes for
  // compress_mode, compress_best and the intervals.
  std::memset(ctx->rec_slots, 0, sizeof ctx->rec_slots);
  std::memset(ctx->out_bytes, 0, sizeof ctx->out_bytes);
  ctx->out_count = 0;
  std::memset(&ctx->work_rec, 0, sizeof ctx->work_rec);
  std::memset(&ctx->out_rec, 0, sizeof ctx->out_rec);
  ctx->huff_bits = huff_bitbuf_t{0, 0};
  compress_reset_codecs(ctx);
  for (uint32_t& t : ctx->last_key_time) t = KEY_TIME_NONE;
  decimate_init(&ctx->decimateState);
  ctx->interval_pos = ctx->interval_obs = 0.0f;
  ctx->kept_pos = ctx->kept_obs = 0;
  ctx->records_packed = 0;
  ctx->block_fill = 0;
  ctx->compress_mode = 0;
  ctx->compress_best = 0;
  ctx->header_pending = 1;
  ctx->header_flags = 0xFF;
  ctx->force_key27 = ctx->force_key29 = 0;
  ctx->urec_system_mask = 0;
  ctx->records_in_block = ctx->records_dropped = 0;
  ctx->block_error = J01_OK;
  ctx->block_whole = 0;
}

uint16_t rec16_length(const j01_compress_t* ctx) {
  const urec_header_t* h = static_cast<const urec_header_t*>(ctx->rec_slots[SLOT_HEADER]);
  const urec16_t* u = static_cast<const urec16_t*>(ctx->rec_slots[SLOT_REC16]);
  if (!h || !u) return 0;
  const uint8_t* p = u->text;
  const uint16_t room = sizeof u->text;
  // Length up to the end of a text that starts at k, without its terminator: k = 16 and 10
  // characters give 26.
  auto text_at = [&](uint16_t k) { return static_cast<uint16_t>(k + text_length(p, k, room)); };
  switch (h->len_hi) {
    case 1:
    case 2:
    case 36:
    case 40:
    case 41:
    case 48: return 0;
    case 3: return text_at(83);
    case 4: return 40;
    case 5: return text_at(6);
    case 27: return 16;
    case 29: return 92;
    case 30: return text_at(33);
    case 31: return text_at(24);
    case 32:
    case 42: return text_at(16);
    case 43: return 9;
    case 49: return 41;
    // The first byte picks the form: 0 gives 6 bytes, 1 to 3 a single byte, and a higher value is
    // read as the first character of a text.
    case 124: return p[0] == 0 ? 6 : p[0] <= 3 ? 1 : text_at(0);
    default: return text_at(0);
  }
}

int32_t compress_record(j01_compress_t* ctx, uint8_t* err) {
  urec_header_t* h = header_of(ctx);
  if (!h) return 0;
  if (h->type == kType16 && ctx->rec_slots[SLOT_REC16]) {
    const uint16_t n = rec16_length(ctx);
    if (n >= kRec16Fits) {
      *err = J01_BAD_LENGTH;
      return 0;
    }
    // Overwrites the length in the caller's header. The largest payload let through, 248, gives
    // 252.
    h->len_lo = static_cast<uint8_t>(n + 4);
  }
  if (h->type == kType20 && h->len_hi == 1 && ctx->rec_slots[SLOT_REC20]) {
    const urec20_t* u = static_cast<const urec20_t*>(ctx->rec_slots[SLOT_REC20]);
    const uint16_t n = text_length(reinterpret_cast<const uint8_t*>(u->text), 0, sizeof u->text);
    if (n >= kRec20Fits) {
      *err = J01_BAD_LENGTH;
      return 0;
    }
    // The longest text let through, 243 characters, gives 255, the top of one byte. Other
    // sub-types keep the caller's length.
    h->len_lo = static_cast<uint8_t>(n + 12);
  }
  return compress_dispatch(ctx, err);
}

int32_t compress_dispatch(j01_compress_t* ctx, uint8_t* err) {
  const urec_header_t* h = header_of(ctx);
  if (!h) return 0;
  const uint8_t type = h->type;
  const packer_t pack = packer_of(type);
  if (!pack || !ctx->rec_slots[packer_slot(type)]) return 0;
  // Decimation comes before packing and the codec, so a dropped record leaves the codec states
  // untouched. The early returns also leave out_count as it was, so the return value alone tells
  // whether there is output.
  if (!decimation_keeps(ctx, type)) return 0;
  if (!pack(ctx, err)) return 0;
  ++ctx->records_packed;
  if (!compress_codec_step(ctx, type, err)) return 0;
  return compress_deliver(ctx, err);
}

int32_t compress_deliver(j01_compress_t* ctx, uint8_t* err) {
  *err = J01_OK;
  ctx->out_count = 0;
  if (ctx->compress_mode == COMPRESS_PLAIN) return deliver_plain(ctx);
  if (ctx->out_rec.fill == 0) return 0;
  return deliver_block(ctx, err);
}

int32_t compress_finish(j01_compress_t* ctx, uint8_t* err) {
  uint8_t status = J01_OK;
  int32_t n = 0;
  if (ctx->compress_mode == COMPRESS_PLAIN) {
    n = huff_encode_symbol(&ctx->huff_bits, HUFF_SYNC, ctx->out_bytes, 0);
    n += huff_encode_symbol(&ctx->huff_bits, 0, ctx->out_bytes + n, 1);
    ctx->out_count = static_cast<uint32_t>(n);
  } else {
    n = flush_block(ctx, &status);
  }
  // Reports the first failure of the whole file, which may be an earlier block's, rather than the
  // status of this last flush.
  if (err) *err = ctx->block_error;
  return n;
}
