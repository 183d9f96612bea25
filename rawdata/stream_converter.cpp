// Stream converter: the byte-feed reader's records, expanded, as RINEX text or container blocks.
#include "rawdata/stream_converter.h"

#include <bzlib.h>

#include <cstring>

#include "rawdata/container_format.h"
#include "rawdata/raw_reader.h"
#include "rawdata/record_converters.h"
#include "rawdata/record_expansion.h"
#include "rawdata/record_framer.h"
#include "rawdata/record_packers.h"
#include "rawdata/rinex_nav.h"

namespace {

constexpr uint8_t kHeaderFlags = 0xFF;
// 4 bytes of head, 6 of signature, 6 of version and the flag byte; the 0x0D in the head counts the
// 13 bytes behind it.
constexpr uint8_t kFileHeaderSize = 17;
// 100 kB, the smallest block size bzip2 offers, already exceeds the 35000 bytes that ctx->block
// can hold.
constexpr int kBzipBlockSize = 1;
constexpr int kBzipWorkFactor = 30;

bool is_obs_mode(uint8_t mode) { return mode == STREAM_OBS_RINEX || mode == STREAM_OBS_COMPACT; }

// The slots each mode reads; the others stay null, so their records give no output.
void set_slots(stream_ctx_t* ctx, uint8_t mode) {
  void** s = ctx->in.rec_slots;
  for (int i = 0; i < REC_SLOTS; ++i) s[i] = nullptr;
  s[SLOT_HEADER] = &ctx->hdr;
  if (is_obs_mode(mode) || mode == STREAM_CONTAINER) s[SLOT_REC27] = &ctx->rec27;
  if (is_obs_mode(mode)) s[SLOT_REC17] = &ctx->rec17;
  // Observation output reads record 21 only for its GPS week, which dates the records 17.
  if (is_obs_mode(mode) || mode == STREAM_GPS_NAV) s[SLOT_REC21] = &ctx->rec21;
  if (mode == STREAM_GPS_NAV) s[SLOT_REC15] = &ctx->rec15;
  if (mode == STREAM_GLONASS_NAV) s[SLOT_REC28] = &ctx->rec28;
}

// Expands the current record; the output type, or 0 when it gives none.
uint16_t expand(stream_ctx_t* ctx, int type) {
  uint16_t out_type = 0;
  uint8_t err = J01_OK;
  const int16_t length = expand_record(&ctx->in, static_cast<int16_t>(type), &out_type, &err);
  if (err != J01_OK) ++ctx->refused;
  return length > 0 && err == J01_OK ? out_type : 0;
}

// ---- Observations ----

void put_epoch(stream_ctx_t* ctx, const rec_buf_t* rec27) {
  uint32_t text_len = 0;
  // This leaves 32952 bytes for the text, so that a header of up to 2048 bytes in front of it
  // still fits the 35000 of ctx->out.
  const uint32_t room = STREAM_OUT_ROOM - STREAM_HEADER_ROOM;
  if (rnx_put_rec27(rec27->data, rec27->fill, ctx->text, &text_len, room, &ctx->rnx) != 0) {
    ++ctx->refused;
    return;
  }
  // An epoch without text leaves the header pending, so the header's first-observation time is
  // that of an epoch with text behind it.
  if (text_len == 0) return;
  if (ctx->header_pending) {
    uint16_t header_len = STREAM_HEADER_ROOM;
    const uint16_t week = static_cast<uint16_t>(get_be_uint(rec27->data, R27_WEEK, 2));
    const double time = get_be_uint(rec27->data, R27_TIME, 4);
    char* out = reinterpret_cast<char*>(ctx->out);
    if (rnx_put_obs_header(time, week, out, &header_len, &ctx->rnx) != 0) {
      ++ctx->refused;
      return;
    }
    // Set, not added: emit empties ctx->out after each record, so the header opens the buffer.
    // When the header fails, header_pending stays 1 and the next epoch tries again.
    ctx->out_len = header_len;
    ctx->header_pending = 0;
  }
  std::memcpy(ctx->out + ctx->out_len, ctx->text, text_len);
  ctx->out_len += text_len;
  ++ctx->written;
}

// A GPS record 17 as the record 27 of the latest known week.
void put_rec17_epoch(stream_ctx_t* ctx) {
  // Two steps are needed because put_epoch reads packed bytes: the unpacked record 17 becomes an
  // unpacked record 27, then pack_rec27 leaves its bytes in enc->work_rec. The week is 0 until a
  // record 21 or 27 has set it.
  convert_rec17_to_rec27(ctx->week, &ctx->conv_hdr, &ctx->rec17, &ctx->conv27);
  j01_compress_t* enc = &ctx->enc;
  enc->rec_slots[SLOT_HEADER] = &ctx->conv_hdr;
  enc->rec_slots[SLOT_REC27] = &ctx->conv27;
  uint8_t err = J01_OK;
  if (!pack_rec27(enc, &err)) {
    ++ctx->refused;
    return;
  }
  put_epoch(ctx, &enc->work_rec);
}

void convert_obs(stream_ctx_t* ctx, int type) {
  const uint16_t out_type = expand(ctx, type);
  if (out_type == 21) ctx->week = ctx->rec21.week;
  if (out_type == 17) put_rec17_epoch(ctx);
  if (out_type == 27) {
    ctx->week = ctx->rec27.week;
    put_epoch(ctx, &ctx->in.work_rec);
  }
}

// ---- Navigation ----

bool put_nav_header(stream_ctx_t* ctx, uint8_t mode, const urec15_t* iono) {
  if (!ctx->header_pending) return true;
  // The writers advance this local length, and out_len changes only after both succeed. A failure
  // therefore adds no partial header to the output, and the header stays pending.
  uint16_t len = static_cast<uint16_t>(ctx->out_len);
  char* out = reinterpret_cast<char*>(ctx->out);
  const uint8_t kind = mode == STREAM_GLONASS_NAV ? 2 : 1;
  int r = rnx_put_nav_header(out, &len, STREAM_OUT_ROOM, kind);
  // Just one of these two calls follows the opening lines, so the iono/UTC writer has to end the
  // header itself.
  if (r == 0) r = iono ? rnx_put_nav_iono_utc(iono, out, &len, STREAM_OUT_ROOM)
                       : rnx_put_end_of_header(out, &len, STREAM_OUT_ROOM);
  if (r != 0) return false;
  ctx->out_len = len;
  ctx->header_pending = 0;
  return true;
}

void convert_nav(stream_ctx_t* ctx, int type, uint8_t mode) {
  const uint16_t out_type = expand(ctx, type);
  const bool record = (mode == STREAM_GPS_NAV && out_type == 21) ||
                      (mode == STREAM_GLONASS_NAV && out_type == 28 && ctx->rec28.sub_type == 2);
  // A record 15 supplies header data only if it comes before the first record 21. Once the header
  // is out, put_nav_header returns at once and later records 15 change nothing.
  if (mode == STREAM_GPS_NAV && out_type == 15) put_nav_header(ctx, mode, &ctx->rec15);
  if (!record || !put_nav_header(ctx, mode, nullptr)) return;
  // Starts behind a header just written; if the record then fails, out_len still covers that
  // header and it goes out alone.
  uint16_t len = static_cast<uint16_t>(ctx->out_len);
  char* out = reinterpret_cast<char*>(ctx->out);
  const int r = mode == STREAM_GPS_NAV
                    ? rnx_put_gps_nav(&ctx->rec21, out, &len, STREAM_OUT_ROOM)
                    : rnx_put_glo_nav(&ctx->rec28.glo, out, &len, STREAM_OUT_ROOM);
  if (r != 0) {
    ++ctx->refused;
    return;
  }
  ctx->out_len = len;
  ++ctx->written;
}

// ---- Container ----

// Appends the record of len bytes in its stripped form: from LEN on, without STX, CHK and
// (for a non-compressed type) ETX, its length field restating what is kept.
void append_stripped(stream_ctx_t* ctx, const uint8_t* rec, uint16_t len) {
  const uint8_t type = rec[2];
  // STX and the two CHK bytes go, and ETX where there is one: of 20 bytes a non-compressed record
  // keeps bytes 1 to 16, a compressed one bytes 1 to 17.
  const uint16_t cut = is_compressed_type(type) ? 3 : 4;
  // The length update below addresses dst[0] and dst[2], so at least 3 bytes have to be kept.
  if (len < cut + 3) return;
  const uint16_t n = static_cast<uint16_t>(len - cut);
  // With 31900 bytes in the block, a record of 120 would make 32020, so the block is closed first
  // and the record opens the next one. dst has to be taken after this step, because the flush sets
  // block_fill to 0.
  if (ctx->block_fill + n >= STREAM_BLOCK_CLOSE && ctx->block_fill > 0) stream_flush_block(ctx);
  uint8_t* dst = ctx->block + ctx->block_fill;
  std::memcpy(dst, rec + 1, n);
  set_record_length(type, n, &dst[0], &dst[2]);
  ctx->block_fill += n;
  ++ctx->written;
}

// A record 27 rebuilt from types 36 to 39 is compressed again by the output's own codec.
void convert_container(stream_ctx_t* ctx, int type) {
  if (ctx->header_pending) {
    stream_file_header(ctx->out + ctx->out_len, kHeaderFlags);
    ctx->out_len += kFileHeaderSize;
    ctx->header_pending = 0;
  }
  const rec_buf_t* raw = &ctx->in.raw_rec;
  if (type < REC27_TYPE_EXTENDED || type > REC27_TYPE_SAME) {
    append_stripped(ctx, raw->data, raw->fill);
    return;
  }
  if (expand(ctx, type) != 27) return;
  const rec_buf_t* rebuilt = &ctx->in.work_rec;
  const uint8_t opts[3] = {0, 0, 0};
  const uint32_t time = get_be_uint(rebuilt->data, R27_TIME, 4);
  if (rec27_compress(rebuilt, &ctx->packed, &ctx->rec27_out, &ctx->last_key27, time, opts, 0)) {
    ++ctx->refused;
    return;
  }
  append_stripped(ctx, ctx->packed.data, ctx->packed.fill);
}

// Hands the output piece to the callback; true when the work goes on.
bool emit(stream_ctx_t* ctx, void* user, stream_callback_t callback) {
  // The callback gets the address of ctx->stop, so the return value shows what it has just set.
  // ctx->out is reused for the next piece: the callback has to copy what it wants to keep. Without
  // a callback the piece is discarded.
  if (ctx->out_len > 0 && callback) callback(user, ctx->out, &ctx->stop, ctx->out_len);
  ctx->out_len = 0;
  return !ctx->stop;
}

}  // namespace

void stream_file_header(uint8_t* dst, uint8_t flags) {
  static const uint8_t head[4] = {BLOCK_TYPE_HEADER, 0x00, 0x00, 0x0D};
  static const uint8_t version[6] = {8, 11, 1, 1, 8, 11};
  std::memcpy(dst, head, 4);
  std::memcpy(dst + 4, file_signature, SIGNATURE_SIZE);
  std::memcpy(dst + 10, version, sizeof version);
  dst[16] = flags;
}

bool stream_flush_block(stream_ctx_t* ctx) {
  if (ctx->block_fill == 0) return true;
  uint8_t* head = ctx->out + ctx->out_len;
  // n goes in as the room left and comes back as the compressed size. bzip2 can need 1% plus 600
  // bytes more than its input: 32000 bytes need at most 32920, which fits even behind the 17-byte
  // file header.
  unsigned int n = STREAM_OUT_ROOM - ctx->out_len - BLOCK_HEAD_SIZE;
  const int r = BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(head + BLOCK_HEAD_SIZE), &n,
                                         reinterpret_cast<char*>(ctx->block), ctx->block_fill,
                                         kBzipBlockSize, 0, kBzipWorkFactor);
  // Cleared before the result is tested, so the next block starts empty even when this one fails.
  ctx->block_fill = 0;
  if (r != BZ_OK) {
    ++ctx->refused;
    return false;
  }
  head[0] = BLOCK_TYPE_BZIP2_STRIPPED;
  // Big-endian size of the compressed bytes without the head: 20000 becomes 00 4E 20.
  head[1] = static_cast<uint8_t>(n >> 16);
  head[2] = static_cast<uint8_t>(n >> 8);
  head[3] = static_cast<uint8_t>(n);
  ctx->out_len += BLOCK_HEAD_SIZE + n;
  return true;
}

void stream_init(stream_ctx_t* ctx) {
  expand_init(&ctx->in);
  ctx->layout = 0;
  ctx->start_fill = 0;
  std::memset(&ctx->hdr, 0, sizeof ctx->hdr);
  std::memset(&ctx->rnx, 0, sizeof ctx->rnx);
  rnx_init(&ctx->rnx);
  rnx_reset_lock(&ctx->rnx);
  ctx->out_len = 0;
  ctx->block_fill = 0;
  rec27_reset(&ctx->rec27_out);
  // Above every time of week in milliseconds (at most 604799999), so it equals no valid record
  // time.
  ctx->last_key27 = 0xFFFFFFFFu;
  std::memset(&ctx->packed, 0, sizeof ctx->packed);
  std::memset(&ctx->enc, 0, sizeof ctx->enc);
  compress_init(&ctx->enc);
  ctx->enc.compress_mode = COMPRESS_BZIP2_STRIPPED;  // a container mode: ranges far apart fit
  ctx->enc.rec27_doppler = 1;
  ctx->stop = 0;
  ctx->header_pending = 1;
  ctx->week = 0;
  ctx->records = ctx->written = ctx->refused = 0;
}

void stream_convert_record(stream_ctx_t* ctx, int type, uint8_t mode) {
  ++ctx->records;
  set_slots(ctx, mode);
  if (mode == STREAM_OBS_RINEX || mode == STREAM_OBS_COMPACT) {
    // Set before the conversion, because rnx_put_obs_header picks the header form from it.
    ctx->rnx.format = mode == STREAM_OBS_RINEX ? RNX_FORMAT_RINEX : RNX_FORMAT_COMPACT;
    convert_obs(ctx, type);
  } else if (mode == STREAM_GPS_NAV || mode == STREAM_GLONASS_NAV) {
    convert_nav(ctx, type, mode);
  } else if (mode == STREAM_CONTAINER) {
    convert_container(ctx, type);
  }
}

namespace {

bool convert_and_emit(stream_ctx_t* ctx, int type, void* user, stream_callback_t callback,
                      uint8_t mode) {
  if (type <= 0) return true;
  stream_convert_record(ctx, type, mode);
  return emit(ctx, user, callback);
}

// One byte of a container: the byte-feed reader, then every record that waits.
bool feed_container(stream_ctx_t* ctx, uint8_t byte, void* user, stream_callback_t callback,
                    uint8_t mode) {
  uint8_t status, more = 0;
  int type = feed_byte_ex(&ctx->in, byte, &status, 1, &more);
  for (;;) {
    // Each record is converted and handed out before the next call, which may put another one in
    // ctx->in.raw_rec.
    if (!convert_and_emit(ctx, type, user, callback, mode)) return false;
    if (!more) return true;
    type = feed_byte_ex(&ctx->in, 0, &status, 0, &more);
  }
}

// One byte of a plain stream; a framing failure has already dropped its STX in the framer.
bool feed_plain(stream_ctx_t* ctx, uint8_t byte, void* user, stream_callback_t callback,
                uint8_t mode) {
  uint8_t status;
  const int type = frame_record(&ctx->in.framer, byte, &status, 1, &ctx->in.raw_rec);
  return convert_and_emit(ctx, type, user, callback, mode);
}

// Records still whole in the framer's window when the input ends: pushing uncoded zero bytes
// behind the stream settles the frames the window holds, one per byte.
bool drain_plain(stream_ctx_t* ctx, void* user, stream_callback_t callback, uint8_t mode) {
  rec_framer_t* fr = &ctx->in.framer;
  // The count bounds the loop in case fill does not reach 0.
  for (int i = 0; i < 2 * REC_MAX_LEN + 4 && fr->fill > 0; ++i) {
    uint8_t status;
    const int type = frame_record(fr, 0, &status, 0, &ctx->in.raw_rec);
    if (!convert_and_emit(ctx, type, user, callback, mode)) return false;
  }
  return true;
}

bool feed_one(stream_ctx_t* ctx, uint8_t byte, void* user, stream_callback_t callback,
              uint8_t mode) {
  return ctx->layout == 1 ? feed_container(ctx, byte, user, callback, mode)
                          : feed_plain(ctx, byte, user, callback, mode);
}

// Decides the layout from the first bytes and feeds them.
bool start_layout(stream_ctx_t* ctx, void* user, stream_callback_t callback, uint8_t mode) {
  const uint8_t* b = ctx->start;
  // Byte 3, the low byte of the header block's length, is not compared. With fewer than 10 bytes,
  // which happens when stream_finish makes the call, the input is taken as plain.
  const bool container = ctx->start_fill == STREAM_START_BYTES && b[0] == 0 && b[1] == 0 &&
                         b[2] == 0 && std::memcmp(b + 4, file_signature, SIGNATURE_SIZE) == 0;
  // Set before the saved bytes are replayed, because feed_one picks the reader by it.
  ctx->layout = container ? 1 : 2;
  framer_reset(&ctx->in.framer);
  for (uint8_t i = 0; i < ctx->start_fill; ++i)
    if (!feed_one(ctx, b[i], user, callback, mode)) return false;
  return true;
}

}  // namespace

int stream_feed(stream_ctx_t* ctx, const uint8_t* bytes, uint32_t count, void* user,
                stream_callback_t callback, uint8_t mode) {
  for (uint32_t i = 0; i < count && !ctx->stop; ++i) {
    if (ctx->layout == 0) {
      // start_fill cannot pass 10: at the tenth byte start_layout sets the layout and this branch
      // is not entered again. Its result can be ignored, as the loop tests the stop flag itself.
      ctx->start[ctx->start_fill++] = bytes[i];
      if (ctx->start_fill == STREAM_START_BYTES) start_layout(ctx, user, callback, mode);
      continue;
    }
    feed_one(ctx, bytes[i], user, callback, mode);
  }
  return ctx->stop ? 1 : 0;
}

int stream_finish(stream_ctx_t* ctx, void* user, stream_callback_t callback, uint8_t mode) {
  if (ctx->stop) return 1;
  // An input shorter than 10 bytes is still held in ctx->start and is fed only now.
  if (ctx->layout == 0 && !start_layout(ctx, user, callback, mode)) return 1;
  // Container input needs no draining, because feed_container fetches the waiting records after
  // each byte.
  if (ctx->layout == 2 && !drain_plain(ctx, user, callback, mode)) return 1;
  if (mode == STREAM_CONTAINER) stream_flush_block(ctx);
  if (mode == STREAM_GPS_NAV || mode == STREAM_GLONASS_NAV) put_nav_header(ctx, mode, nullptr);
  return emit(ctx, user, callback) ? 0 : 1;
}
