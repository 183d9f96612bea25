// Container blocks shared by the file reader and the byte-feed reader: block types, payload
// decoding, and the records of a decoded block.
#include "rawdata/block_decoding.h"

#include <bzlib.h>
#include <zlib.h>

#include <cstring>

#include "rawdata/container_format.h"
#include "rawdata/raw_reader.h"

Signature signature_of(uint8_t type) {
  switch (type) {
    case BLOCK_TYPE_HEADER: return {file_signature, SIGNATURE_SIZE};
    case BLOCK_TYPE_ZLIB: return {zlib_block_signature, SIGNATURE_SIZE};
    case BLOCK_TYPE_HUFFMAN: return {huff_block_signature, SIGNATURE_SIZE};
    case BLOCK_TYPE_STORED: return {stored_block_signature, SIGNATURE_SIZE};
    // Both bzip2 block types and any type not listed land here. The magic has a length of its own,
    // taken from the array.
    default: return {bzip2_stream_magic, sizeof bzip2_stream_magic};
  }
}

bool has_signature_field(uint8_t type) {
  return type == BLOCK_TYPE_ZLIB || type == BLOCK_TYPE_HUFFMAN || type == BLOCK_TYPE_STORED;
}

uint8_t format_of(uint8_t type) {
  switch (type) {
    case BLOCK_TYPE_BZIP2: return BLOCK_BZIP2;
    case BLOCK_TYPE_ZLIB: return BLOCK_ZLIB;
    case BLOCK_TYPE_HUFFMAN: return BLOCK_HUFFMAN;
    case BLOCK_TYPE_STORED: return BLOCK_STORED;
    case BLOCK_TYPE_BZIP2_STRIPPED: return BLOCK_BZIP2_STRIPPED;
    default: return BLOCK_NONE;
  }
}

uint8_t decode_failure_status(uint8_t format) {
  switch (format) {
    case BLOCK_BZIP2:
    case BLOCK_BZIP2_STRIPPED: return J01_BZIP2_FAILED;
    case BLOCK_ZLIB: return J01_ZLIB_FAILED;
    default: return J01_BAD_LENGTH;
  }
}

// Most significant byte first: 01 02 03 reads as 66051.
uint32_t be24(const uint8_t* p) { return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2]; }

namespace {

bool huffman_decode_block(j01_expand_t* ctx, const uint8_t* src, uint32_t n) {
  // Codes cross byte boundaries, so node keeps the place in the tree from one input byte to the
  // next. Each block starts again at the root, and a code left unfinished by the last byte is
  // dropped.
  const huff_node_t* node = huff_tree_root();
  uint32_t fill = 0;
  for (uint32_t i = 0; i < n; ++i) {
    if (fill > BLOCK_OUT_SIZE - 3) return false;  // decodes past block_out: refused
    const int got = huff_decode_byte(&node, src[i], ctx->block_out + fill, 0);
    if (got > 0) fill += static_cast<uint32_t>(got);
  }
  ctx->block_fill = fill;
  return true;
}

}  // namespace

bool decode_block(j01_expand_t* ctx, const uint8_t* src, uint32_t n) {
  ctx->block_fill = 0;
  ctx->block_cursor = 0;
  switch (ctx->block_format) {
    case BLOCK_BZIP2:
    case BLOCK_BZIP2_STRIPPED: {
      // out goes in as the room in block_out and comes back as the decoded size; a block that
      // needs more room makes the library return an error. The const_cast is there because the
      // bzip2 interface takes a non-const source.
      unsigned int out = BLOCK_OUT_SIZE;
      const int rc = BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(ctx->block_out), &out,
                                                const_cast<char*>(reinterpret_cast<const char*>(src)), n,
                                                0, 0);
      if (rc != BZ_OK) return false;
      ctx->block_fill = out;
      return true;
    }
    case BLOCK_ZLIB: {
      uLongf out = BLOCK_OUT_SIZE;
      if (uncompress(ctx->block_out, &out, src, n) != Z_OK) return false;
      ctx->block_fill = static_cast<uint32_t>(out);
      return true;
    }
    case BLOCK_HUFFMAN:
      return huffman_decode_block(ctx, src, n);
    case BLOCK_STORED:
      std::memcpy(ctx->block_out, src, n);
      ctx->block_fill = n;
      return true;
    default:
      return false;
  }
}

namespace {

// Restored length limit of a stripped record: what its LEN (and LENHI) can state.
uint16_t stated_length_limit(uint8_t type) {
  if (is_two_byte_length_type(type)) return REC_MAX_LEN;
  return is_long17_type(type) ? 511 : 255;
}

}  // namespace

namespace {

// The length of the record at cursor, with *full its restored length; 0 when it is unsound.
uint16_t block_record_length(const j01_expand_t* ctx, uint32_t cursor, uint16_t* full) {
  const bool stripped = ctx->block_format == BLOCK_BZIP2_STRIPPED;
  // Counted from LEN, both forms look alike: type at p[1], high length byte at p[2]. A framed
  // record has its STX ahead of LEN, a stripped one starts with LEN.
  const uint32_t at = cursor + (stripped ? 0 : 1);  // at: the LEN byte
  const uint32_t fill = ctx->block_fill;
  const uint8_t* p = ctx->block_out + at;
  // A byte is read only once it is known to lie inside the block: LEN and type first, then the
  // third byte for types with a two-byte length.
  bool sound = at + 2 <= fill;
  const uint8_t type = sound ? p[1] : 0;
  if (sound && is_two_byte_length_type(type)) sound = at + 3 <= fill;
  uint16_t len = 0;
  if (sound) {
    len = p[0];
    record_length(type, &len, is_two_byte_length_type(type) ? static_cast<uint16_t>(p[2] * 256) : 0);
  }
  *full = static_cast<uint16_t>(stripped ? len + (is_compressed_type(type) ? 3 : 4) : len);
  // Stripping removed 4 bytes, or 3 from a compressed record. An uncompressed LEN of 251 thus
  // restores to 255, the most one byte can state, and 252 is refused. The 1 added to len stands
  // for the missing STX.
  if (stripped)
    sound = sound && len + 1 >= record_header_size(type) && *full <= stated_length_limit(type);
  else
    sound = sound && len >= record_min_length(type) && len <= REC_MAX_LEN;
  sound = sound && cursor + len <= fill;
  return sound ? len : 0;
}

}  // namespace

int take_block_record(j01_expand_t* ctx, uint8_t* status, bool* record_fault) {
  const bool stripped = ctx->block_format == BLOCK_BZIP2_STRIPPED;
  uint16_t full;
  const uint16_t len = block_record_length(ctx, ctx->block_cursor, &full);
  if (len == 0) {
    // After a bad length the start of the next record is unknown, so the remainder of the block is
    // given up.
    ctx->block_fill = ctx->block_cursor = 0;
    *status = J01_BAD_LENGTH;
    *record_fault = true;
    return -1;
  }
  const uint8_t type = ctx->block_out[ctx->block_cursor + (stripped ? 1 : 2)];
  rec_buf_t* rec = &ctx->raw_rec;
  // A stripped record goes in one byte later, leaving data[0] for the STX. The last argument is
  // the room behind the copied bytes: 3 for an uncompressed record, 2 for a compressed one, 0 for
  // a framed one.
  load_raw_rec(ctx, ctx->block_out + ctx->block_cursor, stripped ? 1 : 0, len,
               static_cast<uint16_t>(full - len - (stripped ? 1 : 0)));
  if (stripped) {
    rec->data[0] = REC_STX;
    set_record_length(type, full, &rec->data[1], &rec->data[3]);
    if (!is_compressed_type(type)) rec->data[full - 1] = REC_ETX;
  }
  ctx->block_cursor += len;
  if (ctx->block_cursor >= ctx->block_fill) ctx->block_fill = ctx->block_cursor = 0;
  return type;
}

bool block_records_check_out(const j01_expand_t* ctx) {
  const bool framed = ctx->block_format != BLOCK_BZIP2_STRIPPED;
  // Walks a cursor of its own, so the records can still be taken afterwards. An empty block
  // passes.
  for (uint32_t cursor = ctx->block_cursor; cursor < ctx->block_fill;) {
    uint16_t full;
    const uint16_t len = block_record_length(ctx, cursor, &full);
    const uint8_t* frame = ctx->block_out + cursor;
    if (len == 0 || (framed && (frame[0] != REC_STX || !record_frame_sound(frame, len))))
      return false;
    cursor += len;
  }
  return true;
}

