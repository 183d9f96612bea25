/*
 * Cuts whole records out of a byte stream held in a window. frame_record adds one input byte, then
 * repeatedly aligns the window's front on an STX, works out the frame length and either waits,
 * rejects the front or copies the record out. The window and the decoder node carry over between
 * calls.
 */
#include "rawdata/record_framer.h"

#include <cstring>

void framer_drop(rec_framer_t* fr, uint16_t count) {
  if (count > fr->fill) count = fr->fill;
  std::memmove(fr->window, fr->window + count, fr->fill - count);
  fr->fill = static_cast<uint16_t>(fr->fill - count);
}

void framer_skip_to_stx(rec_framer_t* fr) {
  const void* stx = std::memchr(fr->window, REC_STX, fr->fill);
  framer_drop(fr, stx ? static_cast<uint16_t>(static_cast<const uint8_t*>(stx) - fr->window)
                      : fr->fill);
}

bool framer_append(rec_framer_t* fr, uint8_t byte, int huffman) {
  lib_assert(fr->fill <= sizeof fr->window - 3);
  if (fr->fill > sizeof fr->window - 3) return true;  // cannot happen: callers keep the room
  if (!huffman) {
    fr->window[fr->fill++] = byte;
    return true;
  }
  const int n = huff_decode_byte(&fr->node, byte, fr->decoded, 0);
  if (n < 0) return false;
  std::memcpy(fr->window + fr->fill, fr->decoded, static_cast<size_t>(n));
  fr->fill = static_cast<uint16_t>(fr->fill + n);
  return true;
}

uint16_t framer_front_length(const rec_framer_t* fr) {
  const uint16_t len = record_frame_length(fr->window);
  if (len == 0 || len > REC_MAX_LEN || len < record_min_length(fr->window[2])) return 0;
  return len;
}

bool framer_front_sound(const rec_framer_t* fr, uint16_t len) {
  return record_frame_sound(fr->window, len);
}

int frame_record(rec_framer_t* fr, uint8_t byte, uint8_t* status, int huffman, rec_buf_t* out) {
  *status = J01_OK;
  framer_skip_to_stx(fr);
  // Taken before the new byte is added: a sync symbol is reported only when no frame header was
  // already held.
  const bool in_frame = fr->fill >= 4;
  const bool sync = !framer_append(fr, byte, huffman);
  int result = 0;
  for (;;) {
    framer_skip_to_stx(fr);
    if (fr->fill < 4) break;
    const uint16_t len = framer_front_length(fr);
    if (len == 0 || (len <= fr->fill && !framer_front_sound(fr, len))) {
      *status = len == 0 ? J01_BAD_LENGTH : J01_BAD_CHECKSUM;
      // Only the STX goes, because the real record may start inside the rejected bytes; the loop
      // then looks for the next STX.
      framer_drop(fr, 1);
      result = -1;
      continue;
    }
    // The frame is incomplete, so its bytes stay for the next call.
    if (fr->fill < len) break;
    std::memset(out, 0, sizeof *out);
    std::memcpy(out->data, fr->window, len);
    out->fill = len;
    framer_drop(fr, len);
    *status = J01_OK;
    return out->data[2];
  }
  if (result == 0 && sync && !in_frame) {
    *status = J01_SYNC;
    result = -1;
  }
  return result;
}
