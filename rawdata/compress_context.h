// The encoder context: everything one writer of one raw file needs, owned by the caller.
//
// Use: lib_open(); clear the context; compress_init(&ctx); set compress_mode (and options);
// per record point rec_slots[0] at a urec_header_t naming the type and the record's slot at its
// unpacked structure, call compress_record and write out_count bytes of out_bytes when the result
// is not 0; at the end compress_finish and write its bytes; lib_close().
//
// Nothing is allocated while writing: every buffer is a fixed array of the context.
#pragma once
#include <cstdint>

#include "rawdata/decimation.h"
#include "rawdata/huffman.h"
#include "rawdata/rec11_codec.h"
#include "rawdata/rec17_codec.h"
#include "rawdata/rec25_codec.h"
#include "rawdata/rec27_codec.h"
#include "rawdata/rec29_codec.h"
#include "rawdata/rec40_codec.h"
#include "rawdata/record_framing.h"
#include "rawdata/unpacked_records.h"

constexpr uint32_t COMPRESS_OUT_SIZE = 530156;      // header block, block head, largest payload
constexpr uint32_t COMPRESS_PAYLOAD_ROOM = 530134;  // what a compressor may write
constexpr uint32_t COMPRESS_BLOCK_SIZE = 0x80000;   // block_buf
constexpr uint32_t COMPRESS_BLOCK_LIMIT = 32768;    // default block limit
constexpr uint16_t COMPRESS_SYNC_EVERY = 600;       // plain stream: sync symbol after so many

// Output layouts (compress_mode).
enum : uint8_t {
  COMPRESS_PLAIN = 0,           // Huffman-coded stream, sync symbol every 600 records
  COMPRESS_STORED = 1,          // container, block type 4
  COMPRESS_HUFFMAN = 2,         // container, block type 3
  COMPRESS_ZLIB = 3,            // container, block type 2
  COMPRESS_BZIP2 = 4,           // container, block type 1
  COMPRESS_BZIP2_STRIPPED = 5,  // container, block type 5 (records without STX, CHK, ETX)
};

// The families with a key record, in the order of last_key_time.
enum : uint8_t { KEY_REC11 = 0, KEY_REC17 = 1, KEY_REC25 = 2, KEY_REC27 = 3, KEY_REC29 = 4 };
constexpr uint32_t KEY_TIME_NONE = 0xFFFFFFFFu;
constexpr uint32_t KEY_INTERVAL_MS = 600000;  // a key record at least every 10 minutes

struct j01_compress_t {
  void* rec_slots[SLOT_COUNT];  // 0: the caller's urec_header_t; N: its structure of slot N
  rec_buf_t work_rec;           // the record as packed, before its codec runs
  rec_buf_t out_rec;            // the record that goes to the output; fill = its length
  uint8_t out_bytes[COMPRESS_OUT_SIZE];
  uint32_t out_count;
  uint8_t block_buf[COMPRESS_BLOCK_SIZE];
  uint32_t block_fill;
  uint8_t compress_mode;
  uint8_t compress_best;  // 1: blocks up to 0x80000 bytes (mode 2 keeps 32768), stronger bzip2
  uint8_t header_pending;
  uint8_t header_flags;  // 0xFF
  uint8_t force_key27;
  uint8_t force_key29;
  uint8_t urec_system_mask;
  huff_bitbuf_t huff_bits;
  rec11_state_t rec11State;   // types 54 55
  rec17_state_t rec17State;   // types 68 69 76 77
  rec25_state_t rec25State;   // types 84 85
  rec27_state_t rec27State;   // types 36 to 39
  rec29_state_t rec29State;   // types 56 57
  rec40_state_t rec40State;   // type 41
  uint32_t last_key_time[5];  // ms, KEY_TIME_NONE before the first key record
  float interval_pos;         // s, records 11 and 29; 0 or less keeps all
  float interval_obs;         // s, records 17 and 27; 0 or less keeps all
  uint32_t kept_pos;
  uint32_t kept_obs;
  uint8_t rec27_same_layout;
  uint8_t rec27_doppler;
  uint8_t rec27_extended;
  decimate_t decimateState;
  uint32_t records_packed;
  // Block failures: a block that could not be written is dropped (its records counted here),
  // so block_buf never overruns; block_error keeps the first failure's status for
  // compress_finish.
  uint32_t records_in_block;
  uint32_t records_dropped;
  uint8_t block_error;
  // Mode 5: the gathered block holds whole records (types 74 to 77 of 256 to 258 bytes, which
  // have no stripped form) and goes out as a stored block.
  uint8_t block_whole;
};

// Initialises the context for a new file (the record-27 options and block_buf are left as
// they are). Mode 0, best 0, no decimation, every family's next record a key record.
void compress_init(j01_compress_t* ctx);
// Completes the unpacked length of records 16 and 20 (sub-type 1), then compress_dispatch.
int32_t compress_record(j01_compress_t* ctx, uint8_t* err);
// Packs the record of slot 0's type, runs its codec and delivers it. Returns the bytes ready at
// out_bytes (also in out_count), 0 when none. err: 0 after a packer ran, 3 for a record its
// packer refuses (counts beyond the structure's room, a record longer than its length field
// can state), 8/10/11 for a block that could not be written; left alone when nothing was packed
// (unknown type, null slot, decimated record).
int32_t compress_dispatch(j01_compress_t* ctx, uint8_t* err);
// Delivers out_rec: Huffman-coded into out_bytes (mode 0) or gathered into the open block.
int32_t compress_deliver(j01_compress_t* ctx, uint8_t* err);
// The last bytes: the final sync symbol (mode 0), or the last block, preceded by the header
// block when no block was written before. err (optional) receives the first block failure of
// the file, which also makes the result 0.
int32_t compress_finish(j01_compress_t* ctx, uint8_t* err = nullptr);
// Payload length of the unpacked record 16 in slot 15 by its sub-type (header byte 2).
uint16_t rec16_length(const j01_compress_t* ctx);
// Resets the six codec states.
void compress_reset_codecs(j01_compress_t* ctx);

// The block limit of the context's mode and best setting.
uint32_t compress_block_limit(const j01_compress_t* ctx);
