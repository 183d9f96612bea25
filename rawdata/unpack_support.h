// Pieces shared by the unpackers: a bounds-checked reader over a rebuilt record, the header of
// slot 0, and the compact images of the records laid out by sub-type.
#pragma once
#include <cstdint>

#include "rawdata/record_framing.h"
#include "rawdata/unpacked_records.h"

// Unpackers return the unpacked length, 0 for no output, or the negated status of a record
// they refuse (a count beyond the structure's room, fields past the checksum, data that do
// not inflate); a refused record leaves the caller's structures untouched.
constexpr int16_t UNPACK_BAD_FORMAT = -static_cast<int16_t>(J01_BAD_LENGTH);
constexpr int16_t UNPACK_BAD_ZLIB = -static_cast<int16_t>(J01_ZLIB_FAILED);

// Reads fields one after another between pos and end (the checksum's offset). A read that
// would pass end reads nothing, gives 0 and marks the cursor bad.
struct raw_cursor_t {
  const uint8_t* rec;
  uint16_t pos;
  uint16_t end;
  bool bad;
};

// A cursor at byte `start` of a record of rec->fill bytes (end at fill - 3).
raw_cursor_t raw_cursor(const rec_buf_t* rec, uint16_t start);
// Payload bytes left before end.
uint16_t cursor_left(const raw_cursor_t* c);
// True (and pos advanced) when n bytes remain; otherwise the cursor turns bad.
bool cursor_take(raw_cursor_t* c, uint16_t n, uint16_t* at);
uint8_t cursor_u8(raw_cursor_t* c);
uint32_t cursor_uint(raw_cursor_t* c, uint8_t n);  // n (1 to 4) bytes big-endian
double cursor_scaled(raw_cursor_t* c, uint8_t n, int8_t e, uint8_t is_signed);
double cursor_double(raw_cursor_t* c);
void cursor_bytes(raw_cursor_t* c, uint8_t* dst, uint16_t n);
void cursor_skip(raw_cursor_t* c, uint16_t n);
// Moves to an absolute position not before the current one and not past end.
void cursor_seek(raw_cursor_t* c, uint16_t pos);

// Whether byte 2 of the header holds the length's high byte (else the sub-type).
bool urec_length_has_high(uint8_t type);
// Writes the header of slot 0 (when slot 0 is set): 0x74, the length, high byte or sub-type,
// type.
void urec_write_header(void* const* slots, uint8_t type, uint16_t length, uint8_t sub_type);
// Byte 1 of the header in slot 0 (0 when slot 0 is null).
uint8_t urec_length_low(void* const* slots);

// Fills a compact image: fields one after another in host byte order. A field that would not
// fit the image is not written and marks it overflowed.
struct urec_image_t {
  uint8_t* bytes;
  uint16_t pos;
  uint16_t size;
  bool overflow;
};
urec_image_t urec_image(uint8_t* bytes, uint16_t size);
void image_u8(urec_image_t* im, uint8_t v);
void image_u16(urec_image_t* im, uint16_t v);
void image_u32(urec_image_t* im, uint32_t v);
void image_f64(urec_image_t* im, double v);
void image_bytes(urec_image_t* im, const uint8_t* src, uint16_t n);
void image_seek(urec_image_t* im, uint16_t pos);

// Reads a sub-list at the cursor (its group-length byte) into its unpacked form and leaves the
// cursor after it; false (cursor bad) when its items do not fit its length.
bool get_sublist(raw_cursor_t* c, urec_sublist_t* out);
