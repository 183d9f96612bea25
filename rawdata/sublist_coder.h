// The optional sub-list of records 27 and 29: its record form, its working form, and its coder
// against a predicted sub-list (used by the record-27 and record-29 codecs).
//
// Record form: length byte (the group's bytes, itself included), count byte (bits 6-4 the item
// count, at most 7), then per item a header byte (bits 6-4 the value's width 0..7) and the value,
// a signed big-endian integer of that width.
#pragma once
#include <cstdint>

#include "rawdata/delta_field.h"

constexpr int SUBLIST_ITEMS = 8;
constexpr int SUBLIST_VALUE_WIDTH = 7;

// Working form: values sign-extended to 7 bytes.
struct sublist_work_t {
  uint8_t length;
  uint8_t count;
  uint8_t header[SUBLIST_ITEMS];
  uint8_t value[SUBLIST_ITEMS][SUBLIST_VALUE_WIDTH];
};

// Items of the count byte (bits 6-4).
uint8_t sublist_items(const sublist_work_t* s);
// Record form at the reader into a cleared working form; false when it runs past the end.
bool rec27_parse_sublist(byte_reader_t* r, sublist_work_t* s);
// The record form of a working form, each value in its header's width.
void rec27_build_sublist(const sublist_work_t* s, byte_writer_t* w);
// Codes c against p: a control byte (bit 7: length, count or an item's header without its width
// changed) with, on bit 7, the length and count bytes; then per pair of items a control byte
// (bit 7 as the first; codes of the even item in bits 6-4, of the odd in bits 3-1) followed by
// each item's header without width (on bit 7) and its value's magnitude bytes.
void sublist_put_delta(byte_writer_t* w, const sublist_work_t* c, const sublist_work_t* p);
// Decodes what sublist_put_delta wrote into c; what was not sent comes from p, and each item's
// width becomes the fewest bytes that keep its value's sign. Adds the length byte to *length.
// False when a code or read fails.
bool sublist_get_delta(byte_reader_t* r, const sublist_work_t* p, sublist_work_t* c,
                       uint16_t* length);
