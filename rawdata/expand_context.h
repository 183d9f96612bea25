// The decoder context: everything one reader of one raw file needs, owned by the caller.
//
// Use: lib_open(); expand_init(&ctx); point ctx.rec_slots at the caller's unpacked records;
// then read_record / expand_record until the end of the file; lib_close().
#pragma once
#include <cstdint>

#include "rawdata/expansion_state.h"
#include "rawdata/huffman.h"
#include "rawdata/rec11_codec.h"
#include "rawdata/rec17_codec.h"
#include "rawdata/rec17b_codec.h"
#include "rawdata/rec25_codec.h"
#include "rawdata/rec27_codec.h"
#include "rawdata/rec29_codec.h"
#include "rawdata/rec40_codec.h"
#include "rawdata/record_framing.h"

constexpr uint32_t BLOCK_IN_SIZE = 0x80000;  // largest block payload
constexpr uint32_t BLOCK_OUT_SIZE = 530134;  // largest decoded block
constexpr int REC_SLOTS = 33;

// Plain-stream framer. A decoded input byte can add up to 3 bytes, so the window has room for
// the two bytes by which it can overshoot the longest record.
struct rec_framer_t {
  uint8_t window[REC_MAX_LEN + 2];
  uint16_t fill;
  const huff_node_t* node;  // the Huffman decoder's current node
  uint8_t decoded[4];
};

// Container block formats while a block's records are read.
enum : uint8_t {
  BLOCK_NONE = 0,
  BLOCK_STORED = 1,
  BLOCK_HUFFMAN = 2,
  BLOCK_ZLIB = 3,
  BLOCK_BZIP2 = 4,
  BLOCK_BZIP2_STRIPPED = 5,
};

struct j01_expand_t {
  void* rec_slots[REC_SLOTS];  // 0: the caller's urec_header_t; N: its record of slot N, or null
  rec_buf_t work_rec;          // the record rebuilt or copied by expansion
  rec_buf_t raw_rec;           // the raw record just read
  rec_framer_t framer;

  // Codec states: the last records of each compressed family, for its next difference record.
  rec17_state_t rec17bState;  // types 66 67 74 75
  rec11_state_t rec11State;   // types 54 55
  rec17_state_t rec17State;   // types 68 69 76 77
  rec25_state_t rec25State;   // types 84 85
  rec27_state_t rec27State;   // types 36 to 39
  rec29_state_t rec29State;   // types 56 57
  rec40_state_t rec40State;   // type 41

  // Record-expansion state (kept between records by the unpackers and decimation).
  uint8_t rec19_aux[44];
  float interval_pos;  // decimation interval (s) of records 11 and 29; 0 keeps all
  float interval_obs;  // decimation interval (s) of records 17 and 27; 0 keeps all
  uint32_t kept_pos;
  uint32_t kept_obs;
  uint8_t dopplerControl;  // 1 to 3, default 3
  expand_state_t expansion;  // previous observation records, decimation

  // Reader state.
  uint8_t block_in[BLOCK_IN_SIZE];    // one block as read; the byte-feed accumulation
  uint8_t block_out[BLOCK_OUT_SIZE];  // the current block decoded
  uint32_t block_fill;                // bytes in block_out; 0 = no decoded block
  uint32_t block_cursor;              // next record in block_out
  uint32_t feed_fill;
  uint32_t feed_cursor;
  uint8_t plain_mode;     // 1 while the plain-stream reader is used
  uint8_t block_format;   // BLOCK_* of the current block
  uint8_t expect_header;  // 1 until the file's start has been examined
  uint8_t compatible;     // 0 when the last header block asked for a newer reader
  // Byte-feed reader of a stream that began plain: a block is tried where framing fails, the
  // plain reader kept as it stood (window, decoder node, cursor) until the block proves sound.
  uint8_t feed_plain_stream;
  uint8_t feed_attempt;  // 1 while that block is tried
  uint32_t feed_plain_cursor;
  rec_framer_t feed_plain_framer;
  long scan_clear_from;   // no block head lies from here to the end of the file; -1 unknown
  long scan_resume_at;    // heads before this position have been reported by a scan already
};

// Initialises every field for a new file: no slots, empty buffers, the plain reader at the
// Huffman root, expecting a file start, dopplerControl 3, no decimation.
void expand_init(j01_expand_t* ctx);
// Empties the plain-stream framer and puts its decoder at the Huffman root.
void framer_reset(rec_framer_t* framer);
