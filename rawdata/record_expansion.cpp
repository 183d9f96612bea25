/*
 * Turns the raw record in raw_rec into an unpacked record in the caller's slots. expand_record
 * looks the type up in a table, has the record copied or rebuilt into work_rec, checks its frame,
 * unpacks it and finally thins position and observation records by time. An error in one step ends
 * the call with a length of 0, and the later steps do not run. The context is shared by the steps
 * and keeps previous observation records and the decimation state, so a result can depend on the
 * records passed before it.
 */
#include "rawdata/record_expansion.h"

#include <cmath>
#include <cstring>

#include "rawdata/codec_expansion.h"
#include "rawdata/unpack_support.h"

namespace {

// Record families that decimation thins, and by which interval.
enum family_t : uint8_t { FAMILY_NONE, FAMILY_POS, FAMILY_OBS };

using unpacker_t = int16_t (*)(const rec_buf_t* rec, void* const* slots);

// How a record type is unpacked: by a plain unpacker, by one that keeps state between records,
// or not at all (no output).
enum unpack_kind_t : uint8_t { UNPACK_PLAIN, UNPACK_STATEFUL, UNPACK_NOTHING };

struct unpack_row_t {
  uint8_t output_type;  // 0: the input type
  family_t family;
  unpack_kind_t kind;
  unpacker_t unpack;  // UNPACK_PLAIN only
};

// Input types first..last -> output type, decimation family and unpacker.
struct type_entry_t {
  uint8_t first, last;
  unpack_row_t row;
};
// The ranges do not overlap, so the search order does not matter. Compressed types lead to the
// output of a plain form: 37 gives 27, while 23 has output 0 and stays 23. Stateful rows have no
// unpacker and must be dispatched through unpack_stateful.
const type_entry_t kUnpackTable[] = {
    {5, 5, {5, FAMILY_NONE, UNPACK_PLAIN, unpack_rec5}},
    {11, 11, {11, FAMILY_POS, UNPACK_PLAIN, unpack_rec11}},
    {54, 55, {11, FAMILY_POS, UNPACK_PLAIN, unpack_rec11}},
    {12, 12, {12, FAMILY_NONE, UNPACK_PLAIN, unpack_rec12}},
    {14, 14, {0, FAMILY_NONE, UNPACK_PLAIN, unpack_verbatim}},
    {22, 24, {0, FAMILY_NONE, UNPACK_PLAIN, unpack_verbatim}},
    {15, 15, {15, FAMILY_NONE, UNPACK_PLAIN, unpack_rec15}},
    {16, 16, {16, FAMILY_NONE, UNPACK_PLAIN, unpack_rec16}},
    {17, 17, {17, FAMILY_OBS, UNPACK_STATEFUL, nullptr}},
    {66, 69, {17, FAMILY_OBS, UNPACK_STATEFUL, nullptr}},
    {74, 77, {17, FAMILY_OBS, UNPACK_STATEFUL, nullptr}},
    {19, 19, {19, FAMILY_NONE, UNPACK_STATEFUL, nullptr}},
    {21, 21, {21, FAMILY_NONE, UNPACK_PLAIN, unpack_rec21}},
    {26, 26, {26, FAMILY_NONE, UNPACK_PLAIN, unpack_rec26}},
    {27, 27, {27, FAMILY_OBS, UNPACK_STATEFUL, nullptr}},
    {36, 39, {27, FAMILY_OBS, UNPACK_STATEFUL, nullptr}},
    {28, 28, {28, FAMILY_NONE, UNPACK_PLAIN, unpack_rec28}},
    {29, 29, {29, FAMILY_POS, UNPACK_PLAIN, unpack_rec29}},
    {56, 57, {29, FAMILY_POS, UNPACK_PLAIN, unpack_rec29}},
    {30, 30, {30, FAMILY_NONE, UNPACK_PLAIN, unpack_rec30}},
    {31, 31, {31, FAMILY_NONE, UNPACK_PLAIN, unpack_rec31}},
    {32, 32, {32, FAMILY_NONE, UNPACK_PLAIN, unpack_rec32}},
    {40, 41, {40, FAMILY_NONE, UNPACK_PLAIN, unpack_rec40}},
    {84, 85, {25, FAMILY_NONE, UNPACK_PLAIN, unpack_rec25}},
    {90, 90, {90, FAMILY_NONE, UNPACK_NOTHING, nullptr}},
    {98, 98, {98, FAMILY_NONE, UNPACK_PLAIN, unpack_rec98}},
    {99, 99, {99, FAMILY_NONE, UNPACK_PLAIN, unpack_rec99}},
};

// The unpackers that keep state between records.
int16_t unpack_stateful(j01_expand_t* ctx, expand_state_t* st, uint8_t output, uint8_t type) {
  // Dispatch is by output type, so types 27 and 36 to 39 share one history; the default serves 27,
  // the only other output among the stateful rows.
  switch (output) {
    case 17: return unpack_rec17(&ctx->work_rec, ctx->rec_slots, &st->prev_rec17);
    case 19: return unpack_rec19(&ctx->work_rec, ctx->rec_slots, ctx->rec19_aux);
    default:
      return unpack_rec27(&ctx->work_rec, ctx->rec_slots, &st->prev_rec27, type,
                          ctx->dopplerControl);
  }
}

const unpack_row_t* unpack_row(uint8_t type) {
  for (const type_entry_t& e : kUnpackTable)
    if (type >= e.first && type <= e.last) return &e.row;
  return nullptr;
}

// Codec pre-steps by compressed type; a compressed type without one cannot be rebuilt and
// expands with status 7.
expand_codec_t codec_for(uint8_t type) {
  if (expand_codec_t codec = codec_expander(type)) return codec;
  return nullptr;
}

// Decimation interval in ms: whole seconds of the interval, times 1000.
int32_t interval_ms(float seconds) {
  // The negated test also sends NaN to 0. An interval of 2.7 seconds gives 2000.
  if (!(seconds >= 1.0f)) return 0;
  double whole = std::floor(static_cast<double>(seconds));
  // The cap keeps the product below the int32_t limit of 2147483647.
  return whole >= 2147483.0 ? 2147483000 : static_cast<int32_t>(whole) * 1000;
}

// Runs the decimation test of the record's family; true when the record stays.
bool decimate(j01_expand_t* ctx, expand_state_t* st, uint8_t out_type, int32_t ms) {
  decimate_t* d = &st->decimateState;
  switch (out_type) {
    case 11: return decimate_rec11(d, static_cast<urec11_t*>(ctx->rec_slots[SLOT_REC11]), ms);
    case 29: return decimate_rec29(d, static_cast<urec29_t*>(ctx->rec_slots[SLOT_REC29]), ms);
    case 17:
      return decimate_rec17(d, static_cast<urec17_t*>(ctx->rec_slots[SLOT_REC17]), ms, &d->report);
    case 27: return decimate_rec27(d, static_cast<urec27_t*>(ctx->rec_slots[SLOT_REC27]), ms);
    default: return true;
  }
}

// The pre-step: 0, or the error that makes the record give no output.
uint8_t rebuild(j01_expand_t* ctx, uint8_t type) {
  if (!is_compressed_type(type)) return copy_raw_record(ctx);
  expand_codec_t codec = codec_for(type);
  if (!codec) return J01_BAD_TYPE;
  return codec(ctx, ctx->block_format != BLOCK_BZIP2_STRIPPED) ? J01_BAD_TYPE : J01_OK;
}

// ETX and checksum of the rebuilt record; 0 when sound.
uint8_t check_frame(const rec_buf_t* rec, bool check_sum) {
  // Six bytes are the least a plain frame can have: STX, LEN, TYPE, two checksum bytes and ETX.
  // The test also keeps the index fill - 1 in range.
  if (rec->fill < 6 || rec->fill > REC_MAX_LEN) return J01_BAD_LENGTH;
  if (rec->data[rec->fill - 1] != REC_ETX) return J01_NO_ETX;
  if (check_sum && !record_checksum_ok(rec->data, rec->fill)) return J01_BAD_CHECKSUM;
  return J01_OK;
}

}  // namespace

uint8_t copy_raw_record(j01_expand_t* ctx) {
  ctx->work_rec = ctx->raw_rec;
  return J01_OK;
}

int16_t expand_record(j01_expand_t* ctx, int16_t type, uint16_t* out_type, uint8_t* err) {
  expand_state_t* state = &ctx->expansion;
  *err = J01_OK;
  std::memset(&ctx->work_rec, 0, sizeof(ctx->work_rec));
  // The range is tested before narrowing, since a type of 261 would otherwise be taken for 5.
  const unpack_row_t* row = type >= 0 && type <= 255 ? unpack_row(static_cast<uint8_t>(type)) : nullptr;
  if (!row) {
    *out_type = EXPAND_NO_OUTPUT_TYPE;
    return 0;
  }
  uint8_t t = static_cast<uint8_t>(type);
  uint8_t e = rebuild(ctx, t);
  if (e == J01_OK) e = check_frame(&ctx->work_rec, ctx->block_format != BLOCK_BZIP2_STRIPPED);
  if (e != J01_OK) {
    *err = e;
    return 0;
  }
  uint8_t output = row->output_type ? row->output_type : t;
  int16_t length = 0;
  // UNPACK_NOTHING matches neither this test nor the next, so type 90 ends with its output type
  // set and length 0.
  if (row->kind == UNPACK_PLAIN) length = row->unpack(&ctx->work_rec, ctx->rec_slots);
  if (row->kind == UNPACK_STATEFUL) length = unpack_stateful(ctx, state, output, t);
  // Unpackers report failure as a negated status: -3 becomes err 3.
  if (length < 0) {
    *err = static_cast<uint8_t>(-length);
    return 0;
  }
  *out_type = output;
  if (length == 0 || row->family == FAMILY_NONE) return length;
  float interval = row->family == FAMILY_POS ? ctx->interval_pos : ctx->interval_obs;
  // Without a positive interval the record passes and the kept counters stay unchanged.
  if (!(interval > 0.0f)) return length;
  // A thinned-out record returns 0 with err still J01_OK and out_type set. It has been unpacked by
  // then, so a stateful unpacker has already had it.
  if (!decimate(ctx, state, output, interval_ms(interval))) return 0;
  (row->family == FAMILY_POS ? ctx->kept_pos : ctx->kept_obs)++;
  return length;
}

int16_t expand_record_short(j01_expand_t* ctx, uint8_t type, uint8_t* err) {
  uint16_t out_type = 0;
  return expand_record(ctx, type, &out_type, err);
}
