// Unpackers: each turns a rebuilt raw record into the unpacked structure of its slot and the
// header in slot 0. `slots` is the slot table (rec_slots) of the decoder context.
//
// Every unpacker returns the unpacked length, 0 when its slot is null (nothing is touched) or the
// record gives no output, or the negated status of a refused record (unpack_support.h).
#pragma once
#include <cstdint>

#include "rawdata/record_framing.h"
#include "rawdata/unpacked_records.h"

// Previous record and prediction record kept between observation records.
struct urec17_pair_t {
  urec17_t prev;
  urec17_t pred;
};
struct urec27_pair_t {
  urec27_t prev;
  urec27_t pred;
};

int16_t unpack_rec11(const rec_buf_t* rec, void* const* slots);
int16_t unpack_rec15(const rec_buf_t* rec, void* const* slots);
int16_t unpack_rec16(const rec_buf_t* rec, void* const* slots);
// Also runs the Doppler step against `prev`.
int16_t unpack_rec17(const rec_buf_t* rec, void* const* slots, urec17_pair_t* prev);
int16_t unpack_rec21(const rec_buf_t* rec, void* const* slots);
// Record 27 (or a record 27 rebuilt from types 36 to 39): unpacks from raw byte 4 on and runs
// the Doppler step with `doppler_control`.
int16_t unpack_rec27(const rec_buf_t* rec, void* const* slots, urec27_pair_t* prev,
                     uint8_t input_type, uint8_t doppler_control);
// The same for the `length` bytes from raw byte 4 up to the checksum.
int16_t unpack_rec27_body(const uint8_t* body, uint16_t length, void* const* slots,
                          urec27_pair_t* prev, uint8_t input_type, uint8_t doppler_control);
int16_t unpack_rec28(const rec_buf_t* rec, void* const* slots);
int16_t unpack_rec29(const rec_buf_t* rec, void* const* slots);

// Fill the structure only; false when the record is too short for it (structure untouched).
bool get_rec15(const rec_buf_t* rec, urec15_t* out);
bool get_rec21(const rec_buf_t* rec, urec21_t* out);
bool get_rec28(const rec_buf_t* rec, urec28_t* out);

// Records of configuration, tables and byte arrays.
int16_t unpack_verbatim(const rec_buf_t* rec, void* const* slots);
int16_t unpack_rec5(const rec_buf_t* rec, void* const* slots);
int16_t unpack_rec12(const rec_buf_t* rec, void* const* slots);
// `aux` is the decoder context's rec19_aux (44 bytes): last value and prediction of kinds 1, 2.
int16_t unpack_rec19(const rec_buf_t* rec, void* const* slots, uint8_t* aux);
int16_t unpack_rec25(const rec_buf_t* rec, void* const* slots);
int16_t unpack_rec26(const rec_buf_t* rec, void* const* slots);
int16_t unpack_rec30(const rec_buf_t* rec, void* const* slots);
int16_t unpack_rec31(const rec_buf_t* rec, void* const* slots);
int16_t unpack_rec32(const rec_buf_t* rec, void* const* slots);
int16_t unpack_rec40(const rec_buf_t* rec, void* const* slots);
int16_t unpack_rec98(const rec_buf_t* rec, void* const* slots);
int16_t unpack_rec99(const rec_buf_t* rec, void* const* slots);
// Fills a record 32 by its sub-type; false when the record is too short for it.
bool get_rec32(const rec_buf_t* rec, urec32_t* out);

// Range in metres of a record-27 signal from its big-endian field of `width` bytes: the first
// signal's unsigned field in units of 2^-6 m (system 1) or 2^-7 m (other systems); a later
// signal's signed field in units of 2^-8 m plus the first signal's range.
double rec27_get_range(const uint8_t* field, uint8_t width, uint8_t system, bool first_signal,
                       double first_range);
