// Record-29 codec: type 56 codes a block-structured record 29 against the state, block by block;
// type 57, the key, is the record less its ETX and re-seeds the state. The expander does not test
// what it rebuilds: expansion compares its checksum with the CHK that every compressed record
// carries.
//
// Record 29 (two-byte length, LEN and LENHI): STX LEN 29 LENHI | A (15) | B (53) | [C (5) when
// byte 17 is 3..6] | [D (9 or 10; 12 with D4) when flag bit 1] | [sub-list when flag bit 4] |
// F (1 + 3n) | CHK ETX. Each block begins with its length byte. D4 follows D3 when D3 has bit 0
// and the block's length leaves room for it; a difference record never carries it.
#pragma once
#include <cstdint>

#include "rawdata/sublist_coder.h"

constexpr int REC29_ENTRY_ROOM = 88;
constexpr uint8_t REC29_TYPE = 29;
constexpr uint8_t REC29_DIFF = 56;
constexpr uint8_t REC29_KEY = 57;

enum : uint8_t {
  REC29_OK = 0,
  REC29_BAD_COUNT = 7,  // block F longer than its entries allow; a count or index beyond them
  REC29_OVERRUN = 8,    // a block's fields run beyond its length byte
};

struct rec29_work_t {
  uint8_t stx, len, type, lenhi;
  uint8_t a[15];  // length, week 2, time 4, bytes 11 to 18
  uint8_t b[53];  // length, B1 B2 (6), B3..B8 (4), B9..B16 (2)
  uint8_t c[5];   // length, C1, C2 (2), C3
  uint8_t d[12];  // length, D1 (4), D2 (4), D3, D4 (2) when D3 bit 0 and length 12
  sublist_work_t e;
  uint8_t f_len;
  uint8_t f[REC29_ENTRY_ROOM][3];
  uint8_t chk[2];
  uint8_t etx;
};

struct rec29_state_t {
  rec29_work_t last;
  rec29_work_t pred;
};

void rec29_reset(rec29_state_t* st);
// Copies a record of `len` bytes into a cleared working record, block by block.
void rec29_parse(rec29_work_t* w, const uint8_t* rec, uint16_t len);
// Builds the record of a working record into out (room bytes); returns its length, 0 when it
// does not fit.
uint16_t rec29_build(const rec29_work_t* w, uint8_t* out, uint16_t room);
// The difference record at out and the state moved on; false when it does not fit.
bool rec29_compress(rec29_state_t* st, const uint8_t* rec, uint16_t len, uint8_t* out,
                    uint16_t out_room, uint16_t* out_len);
// The key record at out and both working records set to the record.
bool rec29_compress_key(rec29_state_t* st, const uint8_t* rec, uint16_t len, uint8_t* out,
                        uint16_t out_room, uint16_t* out_len);
// Rebuild the record 29 at out from a type 56 record (in_len bytes); *out_len its length.
// Returns REC29_OK, 7 or 8; the state moves on only on success.
uint8_t rec29_expand(rec29_state_t* st, const uint8_t* in, uint16_t in_len, uint8_t* out,
                     uint16_t out_room, uint16_t* out_len);
// Rebuild the record of a type 57 key and re-seed the state; 8 when it does not fit.
uint8_t rec29_expand_key(rec29_state_t* st, const uint8_t* in, uint16_t in_len, uint8_t* out,
                         uint16_t out_room, uint16_t* out_len);
// The encoder's entry: the key when `key`, else a difference record that the expander rebuilds
// byte for byte from a copy of the state, or the key when it does not. Returns the output
// length, 0 for a record that is not framed as a record 29.
uint16_t rec29_encode(rec29_state_t* st, const uint8_t* rec, uint16_t len, uint8_t* out,
                      uint16_t out_room, bool key);
