// Byte streams and the field coders that the record codecs share: a field of a record is coded
// against its prediction as a code (held in a control byte) and a few magnitude bytes, or sent
// verbatim. All values are big-endian byte arrays of the field's width (at most 8 bytes).
#pragma once
#include <cstdint>

// Appends bytes at pos below room. A write past room stores nothing and marks the stream over.
struct byte_writer_t {
  uint8_t* buf;
  uint16_t pos;
  uint16_t room;
  bool over;
};
// Reads bytes from pos below end. A read past end gives zeros and marks the stream over.
struct byte_reader_t {
  const uint8_t* buf;
  uint16_t pos;
  uint16_t end;
  bool over;
};

byte_writer_t byte_writer(uint8_t* buf, uint16_t room, uint16_t pos = 0);
byte_reader_t byte_reader(const uint8_t* buf, uint16_t end, uint16_t pos = 0);
void write_u8(byte_writer_t* w, uint8_t v);
void write_bytes(byte_writer_t* w, const uint8_t* src, uint16_t n);
// Reserves one byte (a control byte written later with set_reserved); returns its offset.
uint16_t write_reserve(byte_writer_t* w);
void set_reserved(byte_writer_t* w, uint16_t at, uint8_t v);
uint8_t read_u8(byte_reader_t* r);
void read_bytes(byte_reader_t* r, uint8_t* dst, uint16_t n);

// Sign in the magnitude: n bytes (min..max) whose first byte's top bit, when set, means the value
// is the prediction minus the magnitude; the magnitude keeps room for that bit. Equal values with
// min 0 give code 0 and no bytes; a magnitude beyond max gives `escape` and the value verbatim.
// Returns the code.
uint8_t put_delta_field(byte_writer_t* w, const uint8_t* cur, const uint8_t* pred, uint8_t width,
                        uint8_t min, uint8_t max, uint8_t escape);
// Inverse of put_delta_field: escape reads the full width, 0 the prediction, 1..width that many
// magnitude bytes. False for a code above the width (out untouched) or a read past the end.
bool get_delta_field(byte_reader_t* r, uint8_t code, const uint8_t* pred, uint8_t* out,
                     uint8_t width, uint8_t escape);

// Sign in the code: 0 equal; 1..max magnitude bytes (no room for a sign bit) with bit 2 set when
// the value is below the prediction; 8 the value verbatim (with bit 2 too when sign_on_escape).
uint8_t put_code_field(byte_writer_t* w, const uint8_t* cur, const uint8_t* pred, uint8_t width,
                       uint8_t max, bool sign_on_escape);
// Inverse of put_code_field: bit 3 reads the full width; otherwise bits 1-0 bytes of magnitude,
// subtracted with bit 2. False for more magnitude bytes than the width or a read past the end.
bool get_code_field(byte_reader_t* r, uint8_t code, const uint8_t* pred, uint8_t* out,
                    uint8_t width);
