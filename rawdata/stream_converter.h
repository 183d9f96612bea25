// Stream converter: raw receiver bytes pushed in pieces of any size (a block container or a
// plain Huffman-coded stream) become RINEX 2.10 text, Compact RINEX, navigation RINEX or a new
// block container, handed piece by piece to a caller's callback.
//
// Use: lib_open(); allocate a stream_ctx_t (it is large: keep it on the heap); stream_init;
// stream_feed with the same mode for every piece; stream_finish for the last output; lib_close().
//
// The first 10 bytes tell the layout. A container goes through the library's byte-feed reader,
// so every block type and block size that the file reader accepts is read. A plain stream goes
// byte by byte through the record framer, which after a framing failure drops only the STX and
// goes on with the next one, the Huffman decoder running on.
// Observation output takes records 27 (raw or compressed, types 36 to 39) and GPS records 17
// (every record-17 type), the latter converted to record 27 with the GPS week of the latest
// ephemeris (record 21) or record 27 seen.
#pragma once
#include <cstdint>

#include "rawdata/compress_context.h"
#include "rawdata/expand_context.h"
#include "rawdata/rec27_codec.h"
#include "rawdata/rinex_obs.h"
#include "rawdata/unpacked_records.h"

// Output modes.
enum : uint8_t {
  STREAM_OBS_RINEX = 1,     // RINEX 2.10 observations
  STREAM_GPS_NAV = 2,       // GPS navigation RINEX: records 21, the first record 15's header
  STREAM_GLONASS_NAV = 3,   // GLONASS navigation RINEX: records 28 of sub-type 2
  STREAM_OBS_COMPACT = 4,   // Compact RINEX 1.0 observations
  STREAM_CONTAINER = 8,     // a block container of bzip2 blocks of stripped records
};

constexpr uint32_t STREAM_OUT_ROOM = 35000;     // one piece of output
constexpr uint32_t STREAM_HEADER_ROOM = 2048;   // kept free for the observation header
constexpr uint32_t STREAM_BLOCK_CLOSE = 32000;  // a container block closes before this size

// The callback: the caller's value, the output bytes, the stop flag (set it to end the work at
// once; later calls then do nothing) and the output length.
using stream_callback_t = void (*)(void* user, const uint8_t* bytes, uint8_t* stop,
                                   uint32_t length);

constexpr uint8_t STREAM_START_BYTES = 10;  // the bytes that tell a container from a plain stream

struct stream_ctx_t {
  j01_expand_t in;  // byte-feed reader, plain-stream framer, codec states and expansion
  uint8_t layout;   // 0 not known yet, 1 container, 2 plain stream
  uint8_t start[STREAM_START_BYTES];  // the first bytes while the layout is not known
  uint8_t start_fill;
  urec_header_t hdr;
  urec15_t rec15;
  urec17_t rec17;
  urec21_t rec21;
  urec27_t rec27;
  urec28_t rec28;
  rnx_ctl_t rnx;
  uint8_t out[STREAM_OUT_ROOM];  // the piece handed to the callback
  uint32_t out_len;
  char text[STREAM_OUT_ROOM];  // an epoch's text, before the header goes in front of it
  // Container output.
  uint8_t block[STREAM_OUT_ROOM];  // stripped records of the open block
  uint32_t block_fill;
  rec27_state_t rec27_out;  // the record-27 codec of the output
  uint32_t last_key27;
  rec_buf_t packed;  // a record compressed again for the output
  // Records 17 as records 27: converted, then packed by the encoder's record-27 packer.
  urec_header_t conv_hdr;
  urec27_t conv27;
  j01_compress_t enc;
  uint8_t stop;
  uint8_t header_pending;  // the observation, navigation or container header is still to come
  uint16_t week;           // for records 17: the latest ephemeris's or record 27's GPS week
  // Counts of this stream.
  uint32_t records;   // records read
  uint32_t written;   // epochs, navigation records or container records written
  uint32_t refused;   // records that could not be expanded or converted
};

// Clears every state: no output yet, headers pending, lock tracking unknown.
void stream_init(stream_ctx_t* ctx);
// Feeds count bytes; each output piece goes to the callback. Returns 1 when the stop flag is
// set (before or during the call), else 0.
int stream_feed(stream_ctx_t* ctx, const uint8_t* bytes, uint32_t count, void* user,
                stream_callback_t callback, uint8_t mode);
// The last output: the open container block, or the navigation header when no record asked
// for it. Returns 1 when the stop flag is set.
int stream_finish(stream_ctx_t* ctx, void* user, stream_callback_t callback, uint8_t mode);

// The current record (ctx->in.raw_rec) as output in ctx->out (out_len bytes).
void stream_convert_record(stream_ctx_t* ctx, int type, uint8_t mode);
// The 17-byte container header block with the given flag byte.
void stream_file_header(uint8_t* dst, uint8_t flags);
// Closes the open container block into ctx->out behind a type 5 block head (bzip2, block size
// 100k, work factor 30); an empty block gives nothing. False when bzip2 fails (block dropped).
bool stream_flush_block(stream_ctx_t* ctx);
