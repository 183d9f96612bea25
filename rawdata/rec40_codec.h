// Record-40 codec: a record 40 holds a small header (A, T) and items (id, 16-bit value) in
// ascending id order; type 41 carries only the header's changes and the items that changed.
// There is no key record: the state starts at zero and every record moves it on.
//
// Record 40: STX LEN 40 | byte 3 | A 2 | T 4 | items of 3 bytes | CHK ETX
// Type 41:   STX LEN 41 1 | control | [A 2] | [T 4] | coded items | CHK of the record
#pragma once
#include <cstdint>

constexpr int REC40_SLOTS = 128;
constexpr uint8_t REC40_TYPE = 40;
constexpr uint8_t REC40_DIFF = 41;

enum : uint8_t { REC40_OK = 0, REC40_BAD_RECORD = 7 };

struct rec40_item_t {
  uint8_t id;
  int16_t value;
};

struct rec40_state_t {
  uint16_t last_a;
  uint32_t last_t;
  uint32_t pred_t;
  rec40_item_t item[REC40_SLOTS];  // the compressor's, by the item's place in the record
  rec40_item_t seen[REC40_SLOTS];  // the expander's, by the item's id
};

void rec40_reset(rec40_state_t* st);
// The type 41 record of a record 40 at out (room bytes); returns its length, 0 when it does not
// fit. The state moves on.
uint16_t rec40_compress(rec40_state_t* st, const uint8_t* rec, uint8_t* out, uint16_t out_room);
// Rebuild the record 40 at out (room bytes) from a type 41 record of in_len bytes: every id seen
// so far in ascending order. Refused (state unchanged): items that run past the CHK, or a
// rebuilt record beyond 255 bytes.
uint8_t rec40_expand(rec40_state_t* st, const uint8_t* in, uint16_t in_len, uint8_t* out,
                     uint16_t out_room);
// The encoder's entry: the type 41 record when the expander rebuilds the record from it byte for
// byte, else the record itself uncompressed (which a reader's state does not see). Returns the
// output length, 0 for a record not framed as a record 40.
uint16_t rec40_encode(rec40_state_t* st, const uint8_t* rec, uint8_t* out, uint16_t out_room);
