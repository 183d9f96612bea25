// Key or difference choice per family, and the call of the family's codec.
#include "rawdata/record_codec_step.h"

#include <cmath>
#include <cstring>

namespace {

void copy_record(const rec_buf_t* from, rec_buf_t* to) {
  std::memcpy(to->data, from->data, from->fill);
  to->fill = from->fill;
}

// The codec calls, one per family; each writes out_rec from work_rec and gives its length, 0
// for a record its codec cannot carry. Every compress side proves what it wrote by expanding it.
uint16_t encode_rec11(j01_compress_t* ctx, bool key) {
  const rec_buf_t& w = ctx->work_rec;
  return ctx->out_rec.fill =
             rec11_encode(&ctx->rec11State, w.data, w.fill, ctx->out_rec.data, REC_MAX_LEN, key);
}

uint16_t encode_rec17(j01_compress_t* ctx, bool key) {
  const rec_buf_t& w = ctx->work_rec;
  return ctx->out_rec.fill =
             rec17_encode(&ctx->rec17State, w.data, w.fill, ctx->out_rec.data, REC_MAX_LEN, key);
}

uint16_t encode_rec25(j01_compress_t* ctx, bool key) {
  return ctx->out_rec.fill =
             rec25_encode(&ctx->rec25State, ctx->work_rec.data, ctx->out_rec.data, key);
}

// Record 27 chooses its key records itself, by the same rule and the same key time.
uint16_t encode_rec27(j01_compress_t* ctx, uint32_t t) {
  const uint8_t opts[3] = {ctx->rec27_doppler, ctx->rec27_same_layout, ctx->rec27_extended};
  rec27_compress(&ctx->work_rec, &ctx->out_rec, &ctx->rec27State, &ctx->last_key_time[KEY_REC27], t,
                 opts, ctx->force_key27);
  return ctx->out_rec.fill;
}

uint16_t encode_rec29(j01_compress_t* ctx, bool key) {
  const rec_buf_t& w = ctx->work_rec;
  return ctx->out_rec.fill =
             rec29_encode(&ctx->rec29State, w.data, w.fill, ctx->out_rec.data, REC_MAX_LEN, key);
}

uint16_t encode_rec40(j01_compress_t* ctx) {
  return ctx->out_rec.fill =
             rec40_encode(&ctx->rec40State, ctx->work_rec.data, ctx->out_rec.data, REC_MAX_LEN);
}

template <class T>
const T* slot_as(const j01_compress_t* ctx, urec_slot_t slot) {
  // The cast is unchecked, so T must match the slot, and the callers read through the pointer at
  // once, so the slot must be filled before the step runs.
  return static_cast<const T*>(ctx->rec_slots[slot]);
}

}  // namespace

uint32_t key_time_ms(double t) {
  // Written as a negation so that NaN ends here too, along with values beyond uint32_t, whose
  // conversion would be undefined. The fraction is dropped, so callers add 0.5 first to round:
  // 1234.6 becomes 1235.
  if (!(t >= 0.0) || t >= 4294967296.0) return 0;
  return static_cast<uint32_t>(t);
}

// Decides and records in one go: a true result makes t the new key time, so call it once per
// record.
bool key_record_due(uint32_t* last, uint32_t t, bool forced) {
  // A time that runs back asks for a key, and the subtraction is reached only when t is not below
  // *last, so it cannot wrap.
  const bool due = forced || t < *last || t - *last >= KEY_INTERVAL_MS || *last == KEY_TIME_NONE;
  if (due) *last = t;
  return due;
}

bool compress_codec_step(j01_compress_t* ctx, uint8_t type, uint8_t* err) {
  uint16_t n = 0;
  uint32_t* last = ctx->last_key_time;
  switch (type) {
    case 11: {
      const uint32_t t = slot_as<urec11_t>(ctx, SLOT_REC11)->time;
      n = encode_rec11(ctx, key_record_due(&last[KEY_REC11], t, false));
      break;
    }
    case 17: {
      const uint32_t t = key_time_ms(std::trunc(slot_as<urec17_t>(ctx, SLOT_REC17)->time + 0.5));
      n = encode_rec17(ctx, key_record_due(&last[KEY_REC17], t, false));
      break;
    }
    case 25: {
      const uint32_t t = slot_as<urec25_t>(ctx, SLOT_REC25)->dword4 * 1000u;
      n = encode_rec25(ctx, key_record_due(&last[KEY_REC25], t, false));
      break;
    }
    case 27:
      n = encode_rec27(ctx,
                       key_time_ms(std::floor(slot_as<urec27_t>(ctx, SLOT_REC27)->time + 0.5)));
      // A forced key is asked for once: the flag is cleared whatever length the call gave.
      ctx->force_key27 = 0;
      break;
    case 29: {
      const uint32_t t = slot_as<urec29_t>(ctx, SLOT_REC29)->time;
      const bool key = key_record_due(&last[KEY_REC29], t, ctx->force_key29 == 1);
      // A key that was due by time settles the request as well. One that rec29_encode falls back
      // to by itself does not come through here and does not move the key time.
      if (key) ctx->force_key29 = 0;
      n = encode_rec29(ctx, key);
      break;
    }
    case 40: n = encode_rec40(ctx); break;
    // A type without a codec passes unchanged and counts as success, even when it is empty.
    default: copy_record(&ctx->work_rec, &ctx->out_rec); return true;
  }
  if (n > 0) return true;
  // Zero is the codec's refusal; *err is written on this path only.
  ctx->out_rec.fill = 0;
  *err = J01_BAD_LENGTH;
  return false;
}
