/*
 * Turns the compressed record in raw_rec back into its plain form in work_rec. codec_expander
 * finds the function for a type; that function runs the codec on the state its family keeps in the
 * context, sets work_rec.fill and returns the codec's status. The states carry over from record to
 * record, so records have to pass in file order. The codecs of records 11, 17 and 27 take the
 * check flag themselves, while those of 25, 29 and 40 work on a copy of the state that is stored
 * back afterwards.
 */
#include "rawdata/codec_expansion.h"

#include "rawdata/record_framing.h"

namespace {

struct codec_entry_t {
  uint8_t first, last;
  expand_codec_t expand;
};

// Inclusive type ranges that do not overlap, so their order is free. The two record-17 families
// need two ranges apiece because their long types, 74 to 77, lie apart.
const codec_entry_t kCodecs[] = {
    {36, 39, expand_type36}, {41, 41, expand_type41}, {54, 55, expand_type54},
    {56, 57, expand_type56}, {66, 67, expand_type66}, {74, 75, expand_type66},
    {68, 69, expand_type68}, {76, 77, expand_type68}, {84, 85, expand_type84},
};

const uint8_t* raw(const j01_expand_t* ctx) { return ctx->raw_rec.data; }
uint8_t raw_type(const j01_expand_t* ctx) { return ctx->raw_rec.data[2]; }

// The codecs that do not prove what they rebuild move their state on only when the rebuilt
// record's checksum holds (expansion then refuses the record with its own status).
template <typename State>
void commit_when_sound(const j01_expand_t* ctx, uint8_t check, State* st, const State& next) {
  if (!check || record_checksum_ok(ctx->work_rec.data, ctx->work_rec.fill)) *st = next;
}

using rec17_expand_t = uint8_t (*)(rec17_state_t*, const uint8_t*, uint16_t, uint8_t*, uint16_t,
                                   uint8_t);

// The two record-17 codecs: the key form or the difference form of one state.
uint8_t expand_rec17_form(j01_expand_t* ctx, uint8_t check, rec17_state_t* st, bool key,
                          rec17_expand_t expand, rec17_expand_t expand_key) {
  uint8_t e = (key ? expand_key : expand)(st, raw(ctx), ctx->raw_rec.fill, ctx->work_rec.data,
                                          REC_MAX_LEN, check);
  // The length is read back from the rebuilt frame, and only on success; after an error
  // work_rec.fill keeps its old value.
  if (e == REC17_OK) ctx->work_rec.fill = rec17_frame_length(ctx->work_rec.data);
  return e;
}

}  // namespace

expand_codec_t codec_expander(uint8_t type) {
  for (const codec_entry_t& e : kCodecs)
    if (type >= e.first && type <= e.last) return e.expand;
  return nullptr;
}

uint8_t expand_type68(j01_expand_t* ctx, uint8_t check) {
  const bool key = raw_type(ctx) == REC17_KEY || raw_type(ctx) == REC17_KEY_LONG;
  return expand_rec17_form(ctx, check, &ctx->rec17State, key, rec17_expand, rec17_expand_key);
}

uint8_t expand_type66(j01_expand_t* ctx, uint8_t check) {
  const bool key = raw_type(ctx) == REC17B_KEY || raw_type(ctx) == REC17B_KEY_LONG;
  return expand_rec17_form(ctx, check, &ctx->rec17bState, key, rec17b_expand, rec17b_expand_key);
}

uint8_t expand_type54(j01_expand_t* ctx, uint8_t check) {
  uint8_t e = (raw_type(ctx) == REC11_KEY ? rec11_expand_key : rec11_expand)(
      &ctx->rec11State, raw(ctx), ctx->raw_rec.fill, ctx->work_rec.data, REC_MAX_LEN, check);
  if (e == REC11_OK) ctx->work_rec.fill = ctx->work_rec.data[1];
  return e;
}

uint8_t expand_type56(j01_expand_t* ctx, uint8_t check) {
  // The codec advances this copy. An error or, with check set, a failed checksum leaves rec29State
  // as it was before the record.
  rec29_state_t next = ctx->rec29State;
  uint16_t len = 0;
  uint8_t e = (raw_type(ctx) == REC29_KEY ? rec29_expand_key : rec29_expand)(
      &next, raw(ctx), ctx->raw_rec.fill, ctx->work_rec.data, REC_MAX_LEN, &len);
  if (e != REC29_OK) return e;
  // Has to precede the commit, whose checksum test covers fill bytes.
  ctx->work_rec.fill = len;
  commit_when_sound(ctx, check, &ctx->rec29State, next);
  return e;
}

uint8_t expand_type84(j01_expand_t* ctx, uint8_t check) {
  rec25_state_t next = ctx->rec25State;
  uint8_t e = (raw_type(ctx) == REC25_KEY ? rec25_expand_key : rec25_expand)(
      &next, raw(ctx), ctx->raw_rec.fill, ctx->work_rec.data);
  if (e != REC25_OK) return e;
  // Record 25 has a fixed length, so the codec reports none.
  ctx->work_rec.fill = REC25_LEN;
  commit_when_sound(ctx, check, &ctx->rec25State, next);
  return e;
}

uint8_t expand_type41(j01_expand_t* ctx, uint8_t check) {
  rec40_state_t next = ctx->rec40State;
  uint8_t e = rec40_expand(&next, raw(ctx), ctx->raw_rec.fill, ctx->work_rec.data, REC_MAX_LEN);
  if (e != REC40_OK) return e;
  ctx->work_rec.fill = ctx->work_rec.data[1];
  commit_when_sound(ctx, check, &ctx->rec40State, next);
  return e;
}

uint8_t expand_type36(j01_expand_t* ctx, uint8_t check) {
  uint16_t length = 0;
  uint8_t e = rec27_expand_default(raw_type(ctx), raw(ctx), ctx->raw_rec.fill, ctx->work_rec.data,
                                   REC_MAX_LEN, &length, &ctx->rec27State, check);
  // Unlike in the other functions here, a failure clears the length, so no stale bytes count as a
  // record.
  ctx->work_rec.fill = e == J01_OK ? length : 0;
  return e;
}
