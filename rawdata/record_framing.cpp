// Frame lengths, checksums, byte-order copies and the assertion hook.
#include "rawdata/record_framing.h"

#include <cstring>

uint8_t swap_bytes = 1;

bool byte_swap_needed() { return swap_bytes == 1; }

bool checksum16(uint16_t* out, const uint8_t* bytes, uint16_t count) {
  *out = record_sum16(bytes, count);
  return true;
}

uint16_t record_sum16(const uint8_t* bytes, uint16_t count) {
  uint32_t sum = 0;
  // The 32-bit sum cannot overflow, as 65535 bytes of 255 stay below 2^24; the cast then takes it
  // modulo 65536.
  for (uint16_t i = 0; i < count; ++i) sum += bytes[i];
  return static_cast<uint16_t>(sum);
}

bool is_compressed_type(uint8_t type) {
  switch (type) {
    case 36: case 37: case 38: case 39: case 41: case 54: case 55: case 56: case 57:
    case 66: case 67: case 68: case 69: case 74: case 75: case 76: case 77: case 84: case 85:
      return true;
    default:
      return false;
  }
}

bool is_two_byte_length_type(uint8_t type) {
  switch (type) {
    case 27: case 29: case 36: case 37: case 38: case 39: case 56: case 57: case 98: case 99:
      return true;
    default:
      return false;
  }
}

bool is_long17_type(uint8_t type) { return type >= 74 && type <= 77; }

void record_length(uint8_t type, uint16_t* len, uint16_t high) {
  // For type 75 a LEN of 10 means 266. For type 27 a LEN of 44 with byte 3 = 1 means 44 + 256 =
  // 300.
  if (is_long17_type(type)) *len = static_cast<uint16_t>(*len + 256);
  if (is_two_byte_length_type(type)) *len = static_cast<uint16_t>(*len + high);
}

uint16_t record_frame_length(const uint8_t* frame) {
  uint16_t len = frame[1];
  // Byte 3 is passed whatever the type, but record_length adds it only for the two-byte-length
  // types; elsewhere it is not part of the length.
  record_length(frame[2], &len, static_cast<uint16_t>(frame[3] * 256));
  return len;
}

void set_record_length(uint8_t type, uint16_t len, uint8_t* byte1, uint8_t* byte3) {
  if (is_long17_type(type)) {
    lib_assert(len >= 256 && len <= 511);
    *byte1 = static_cast<uint8_t>(len - 256);
    return;
  }
  *byte1 = static_cast<uint8_t>(len & 0xFF);
  if (is_two_byte_length_type(type)) {
    *byte3 = static_cast<uint8_t>(len >> 8);
    return;
  }
  // These types have only the one length byte, so a longer record cannot be expressed.
  lib_assert(len <= 255);
}

uint8_t record_header_size(uint8_t type) { return is_two_byte_length_type(type) ? 4 : 3; }

uint16_t record_min_length(uint8_t type) {
  // The results are 3 or 4 for compressed types and 6 or 7 for the others.
  return static_cast<uint16_t>(record_header_size(type) + (is_compressed_type(type) ? 0 : 3));
}

bool record_checksum_ok(const uint8_t* frame, uint16_t len) {
  // With fewer than 4 bytes, len - 3 would be zero or negative and leave nothing to sum.
  if (len < 4) return false;
  // Stored bytes 0x01 0x2C are read as 300.
  const uint16_t stored = static_cast<uint16_t>(frame[len - 3] << 8 | frame[len - 2]);
  return record_sum16(frame, static_cast<uint16_t>(len - 3)) == stored;
}

bool record_frame_sound(const uint8_t* frame, uint16_t len) {
  return is_compressed_type(frame[2]) || record_checksum_ok(frame, len);
}

static void reverse_copy(void* dst, const void* src, uint8_t n) {
  // The temporary lets dst and src be the same memory; n must not exceed 8.
  uint8_t tmp[8];
  std::memcpy(tmp, src, n);
  uint8_t* out = static_cast<uint8_t*>(dst);
  for (uint8_t i = 0; i < n; ++i) out[i] = tmp[n - 1 - i];
}

void swap_copy2(void* dst, const void* src) { reverse_copy(dst, src, 2); }
void swap_copy4(void* dst, const void* src) { reverse_copy(dst, src, 4); }
void swap_copy8(void* dst, const void* src) { reverse_copy(dst, src, 8); }

void swap_copy(void* dst, const void* src, uint8_t n) {
  // Other sizes, such as 3, fall through to memmove and keep their byte order.
  if (n == 2 || n == 4 || n == 8) {
    reverse_copy(dst, src, n);
    return;
  }
  std::memmove(dst, src, n);
}

void* swap_copy_ret(void* dst, const void* src, uint8_t n) {
  swap_copy(dst, src, n);
  return dst;
}

void lib_assert(bool) {}
