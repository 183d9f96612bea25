// Container blocks of the encoder: header block, block head, payload by mode.
#include "rawdata/container_writer.h"

#include <bzlib.h>
#include <zlib.h>

#include <cstring>

#include "rawdata/container_format.h"
#include "rawdata/library_control.h"

namespace {

constexpr uint8_t kHeaderPayload = 13;

struct block_kind_t {
  uint8_t type;
  const uint8_t* signature;  // null: the payload carries none
};

// Block type and signature of a mode; type 0xFF for a mode that has no block.
block_kind_t block_kind(const j01_compress_t* ctx) {
  if (ctx->block_whole) return {BLOCK_TYPE_STORED, stored_block_signature};
  switch (ctx->compress_mode) {
    case COMPRESS_STORED: return {BLOCK_TYPE_STORED, stored_block_signature};
    case COMPRESS_HUFFMAN: return {BLOCK_TYPE_HUFFMAN, huff_block_signature};
    case COMPRESS_ZLIB: return {BLOCK_TYPE_ZLIB, zlib_block_signature};
    case COMPRESS_BZIP2: return {BLOCK_TYPE_BZIP2, nullptr};
    case COMPRESS_BZIP2_STRIPPED: return {BLOCK_TYPE_BZIP2_STRIPPED, nullptr};
    default: return {0xFF, nullptr};
  }
}

// bzip2 of the block at dst; false on any failure.
bool bzip2_payload(j01_compress_t* ctx, uint8_t* dst, uint32_t* n) {
  unsigned int out = COMPRESS_PAYLOAD_ROOM;
  const bool best = ctx->compress_best == 1;
  const int rc = BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(dst), &out,
                                          reinterpret_cast<char*>(ctx->block_buf), ctx->block_fill,
                                          best ? 9 : 1, 0, best ? 250 : 30);
  *n = out;
  return rc == BZ_OK;
}

bool zlib_payload(j01_compress_t* ctx, uint8_t* dst, uint32_t* n) {
  uLongf out = COMPRESS_PAYLOAD_ROOM - SIGNATURE_SIZE;
  const int rc = compress2(dst, &out, ctx->block_buf, ctx->block_fill, Z_DEFAULT_COMPRESSION);
  *n = static_cast<uint32_t>(out);
  return rc == Z_OK;
}

// Huffman-codes the block (in pieces, the coder's counts being 16-bit), then the sync symbol
// and a flush, so every block starts and ends on a byte boundary.
uint32_t huffman_payload(j01_compress_t* ctx, uint8_t* dst) {
  uint32_t n = 0;
  for (uint32_t at = 0; at < ctx->block_fill; at += 0x8000) {
    const uint32_t piece = ctx->block_fill - at < 0x8000 ? ctx->block_fill - at : 0x8000;
    n += huff_encode_buffer(&ctx->huff_bits, ctx->block_buf + at, dst + n,
                            static_cast<uint16_t>(piece));
  }
  n += static_cast<uint32_t>(huff_encode_symbol(&ctx->huff_bits, HUFF_SYNC, dst + n, 0));
  n += static_cast<uint32_t>(huff_encode_symbol(&ctx->huff_bits, 0, dst + n, 1));
  return n;
}

// The payload after the signature; false (with err) when it could not be made.
bool make_payload(j01_compress_t* ctx, const block_kind_t& kind, uint8_t* dst, uint32_t* n,
                  uint8_t* err) {
  if (kind.type == BLOCK_TYPE_STORED) {
    std::memcpy(dst, ctx->block_buf, ctx->block_fill);
    *n = ctx->block_fill;
    return true;
  }
  switch (kind.type) {
    case BLOCK_TYPE_HUFFMAN: *n = huffman_payload(ctx, dst); return true;
    case BLOCK_TYPE_ZLIB:
      if (zlib_payload(ctx, dst, n)) return true;
      *err = J01_ZLIB_FAILED;
      return false;
    case BLOCK_TYPE_BZIP2:
    case BLOCK_TYPE_BZIP2_STRIPPED:
      if (bzip2_payload(ctx, dst, n)) return true;
      *err = J01_BZIP2_FAILED;
      return false;
    default: *err = J01_BAD_MODE; return false;
  }
}

}  // namespace

void make_file_header(uint8_t* dst, uint8_t flags) {
  uint8_t* p = dst;
  *p++ = BLOCK_TYPE_HEADER;
  *p++ = 0;
  *p++ = 0;
  *p++ = kHeaderPayload;
  std::memcpy(p, file_signature, SIGNATURE_SIZE);
  p += SIGNATURE_SIZE;
  *p++ = LIB_VERSION_MAJOR;
  *p++ = LIB_VERSION_MINOR;
  *p++ = 1;
  *p++ = LIB_VERSION_BETA;
  *p++ = LIB_NEEDED_MAJOR;
  *p++ = LIB_NEEDED_MINOR;
  *p = flags;
}

int32_t write_block(j01_compress_t* ctx, uint8_t* err) {
  *err = J01_OK;
  const uint32_t h =
      ctx->header_pending == 1 ? FILE_HEADER_SIZE + BLOCK_HEAD_SIZE : BLOCK_HEAD_SIZE;
  const block_kind_t kind = block_kind(ctx);
  uint8_t* payload = ctx->out_bytes + h;
  const uint32_t sig = kind.signature ? SIGNATURE_SIZE : 0;
  uint32_t n = 0;
  if (kind.signature) std::memcpy(payload, kind.signature, SIGNATURE_SIZE);
  if (!make_payload(ctx, kind, payload + sig, &n, err)) {
    ctx->out_count = 0;
    return 0;
  }
  n += sig;
  ctx->block_fill = 0;
  ctx->block_whole = 0;
  ctx->records_in_block = 0;
  uint8_t* head = ctx->out_bytes + h - BLOCK_HEAD_SIZE;
  head[0] = kind.type;
  head[1] = static_cast<uint8_t>(n >> 16);
  head[2] = static_cast<uint8_t>(n >> 8);
  head[3] = static_cast<uint8_t>(n);
  if (ctx->header_pending == 1) {
    make_file_header(ctx->out_bytes, ctx->header_flags);
    ctx->header_pending = 0;
  }
  ctx->out_count = h + n;
  return static_cast<int32_t>(ctx->out_count);
}
