// read_record and the plain-stream framer.
#include "rawdata/raw_reader.h"

#include <cstring>

#include "rawdata/container_format.h"
#include "rawdata/record_framer.h"

void load_raw_rec(j01_expand_t* ctx, const uint8_t* src, uint16_t offset, uint16_t len,
                  uint16_t extra) {
  rec_buf_t* rec = &ctx->raw_rec;
  const uint16_t old = rec->fill < REC_MAX_LEN ? rec->fill : REC_MAX_LEN;
  std::memset(rec->data, 0, old);
  std::memcpy(rec->data + offset, src, len);
  rec->fill = static_cast<uint16_t>(offset + len + extra);
}

void reset_plain_reader(j01_expand_t* ctx) {
  huff_init();
  framer_reset(&ctx->framer);
}

// ---------------------------------------------------------------------------------------------
// Plain stream

namespace {

enum class Feed { ok, eof, sync };

// Reads one byte into the window. The window keeps room for the 3 bytes one coded byte can
// yield, since the reader stops feeding at the longest record.
Feed feed_window(rec_framer_t* fr, FILE* file, int huffman) {
  const int c = getc(file);
  if (c == EOF) return Feed::eof;
  return framer_append(fr, static_cast<uint8_t>(c), huffman) ? Feed::ok : Feed::sync;
}

}  // namespace

int read_framed_record(j01_expand_t* ctx, FILE* file, uint8_t* status, int huffman) {
  *status = J01_OK;
  if (std::feof(file)) return -1;
  rec_framer_t* fr = &ctx->framer;
  while (fr->fill < 4 || fr->window[0] != REC_STX) {
    while (fr->fill < 4) {
      const Feed f = feed_window(fr, file, huffman);
      if (f == Feed::eof) return *status = J01_EOF, -1;
      if (f == Feed::sync) return *status = J01_SYNC, -1;
    }
    framer_skip_to_stx(fr);
  }
  const uint8_t type = fr->window[2];
  const uint16_t len = framer_front_length(fr);
  if (len == 0) {
    framer_drop(fr, 1);
    return *status = J01_BAD_LENGTH, -1;
  }
  while (fr->fill < len)
    if (feed_window(fr, file, huffman) == Feed::eof) return -1;  // cut off: dropped
  if (!framer_front_sound(fr, len)) {
    framer_drop(fr, 1);
    return *status = J01_BAD_CHECKSUM, -1;
  }
  load_raw_rec(ctx, fr->window, 0, len, 0);
  framer_drop(fr, len);
  return type;
}

int read_record_stream(j01_expand_t* ctx, FILE* file, uint8_t* status, int huffman) {
  return read_framed_record(ctx, file, status, huffman);
}

int read_plain_record(j01_expand_t* ctx, FILE* file, uint8_t* status) {
  return read_record_stream(ctx, file, status, 0);
}

// ---------------------------------------------------------------------------------------------
// Either layout

namespace {

// At the file's start: a header block (three zero bytes, its length, file_signature) makes it a
// container; otherwise the file is read as a plain stream from p0.
void examine_file_start(j01_expand_t* ctx, FILE* file, long p0) {
  ctx->expect_header = 0;
  ctx->plain_mode = 1;
  uint8_t head[BLOCK_HEAD_SIZE + SIGNATURE_SIZE];
  const bool container =
      std::fread(head, 1, BLOCK_HEAD_SIZE, file) == BLOCK_HEAD_SIZE && head[0] == 0 &&
      head[1] == 0 && head[2] == 0 && head[3] >= SIGNATURE_SIZE &&
      std::fread(head + BLOCK_HEAD_SIZE, 1, SIGNATURE_SIZE, file) == SIGNATURE_SIZE &&
      std::memcmp(head + BLOCK_HEAD_SIZE, file_signature, SIGNATURE_SIZE) == 0;
  if (!container) {
    std::fseek(file, p0, SEEK_SET);
    return;
  }
  const uint32_t n = head[3];
  uint8_t payload[HEADER_MAX_PAYLOAD];
  std::memcpy(payload, file_signature, SIGNATURE_SIZE);
  const size_t got = std::fread(payload + SIGNATURE_SIZE, 1, n - SIGNATURE_SIZE, file);
  ctx->compatible = header_readable(payload, static_cast<uint32_t>(SIGNATURE_SIZE + got));
  ctx->plain_mode = 0;
}

bool plain_failure(uint8_t status) {
  return status != J01_OK && status != J01_EOF && status != J01_SYNC;
}

}  // namespace

int read_record(j01_expand_t* ctx, FILE* file, uint8_t* status) {
  *status = J01_OK;
  bool record_fault = false;
  if (!ctx->plain_mode && ctx->block_fill != 0)  // from memory: no file position needed
    return read_block_record_checked(ctx, file, status, -1, &record_fault);
  const long p0 = std::ftell(file);
  if (ctx->expect_header) examine_file_start(ctx, file, p0);
  if (!ctx->plain_mode) {
    const int t = read_block_record_checked(ctx, file, status, p0, &record_fault);
    if (*status == J01_OK || *status == J01_EOF || record_fault) return t;
    std::fseek(file, p0, SEEK_SET);
    ctx->plain_mode = 1;
    reset_plain_reader(ctx);
    return read_framed_record(ctx, file, status, 1);
  }
  int t = read_framed_record(ctx, file, status, 1);
  if (!plain_failure(*status)) return t;
  // The block attempt may reset the framer; when it fails the plain reader goes on exactly where
  // it stood, so the window always matches the file position and every failure makes progress.
  const long p1 = std::ftell(file);
  const rec_framer_t saved = ctx->framer;
  ctx->plain_mode = 0;
  std::fseek(file, p0, SEEK_SET);
  t = read_block_attempt(ctx, file, status, p0);
  if (t == -1) {
    ctx->plain_mode = 1;
    ctx->framer = saved;
    std::fseek(file, p1, SEEK_SET);
  }
  return t;
}
