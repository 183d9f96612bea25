// Record-17 codec: type 68 (76 above 255 bytes) codes a record 17 against the state; type 69
// (77 for a record 117) is the key record, the record less its ETX, which re-seeds the state.
// Every compressed record carries the uncompressed record's CHK, against which the expander
// proves the record it rebuilds.
#pragma once
#include <cstdint>

#include "rawdata/rec17_work.h"

constexpr uint8_t REC17_DIFF = 68;
constexpr uint8_t REC17_DIFF_LONG = 76;
constexpr uint8_t REC17_KEY = 69;
constexpr uint8_t REC17_KEY_LONG = 77;

// Both working records become the empty record.
void rec17_reset(rec17_state_t* st);
// The difference record of a record (room bytes available) at out, the state moved on; false
// (nothing written, state unchanged) when the record fails its frame check or cannot be coded.
bool rec17_compress(rec17_state_t* st, const uint8_t* rec, uint16_t room, uint8_t* out,
                    uint16_t out_room, uint16_t* out_len);
// The key record at out and the state re-seeded; false when the record fails its frame check.
bool rec17_compress_key(rec17_state_t* st, const uint8_t* rec, uint16_t room, uint8_t* out,
                        uint16_t out_room, uint16_t* out_len);
// Rebuilds the record 17/117 of a type 68/76 record of in_len bytes at out. Returns the error
// (REC17_*, 0 on success); the state moves on only on success. With check 0 (records of stripped
// blocks, which lost their CHK) the rebuilt record's checksum is not compared.
uint8_t rec17_expand(rec17_state_t* st, const uint8_t* in, uint16_t in_len, uint8_t* out,
                     uint16_t out_room, uint8_t check);
// Rebuilds the record of a type 69/77 key and re-seeds the state; the state is untouched on error.
uint8_t rec17_expand_key(rec17_state_t* st, const uint8_t* in, uint16_t in_len, uint8_t* out,
                         uint16_t out_room, uint8_t check);

// The encoder's entry: a key record when `key`, else a difference record that the expander has
// been seen to rebuild byte for byte from a copy of the state; when it is not, the state stays as
// it was and a key goes out instead. A record 117 of exactly 256 bytes, whose key the framer
// would read as 511 bytes, goes out as the alternative codec's key (type 75), leaving this state
// untouched. Returns the output length, 0 when the record fails its frame check.
uint16_t rec17_encode(rec17_state_t* st, const uint8_t* rec, uint16_t room, uint8_t* out,
                      uint16_t out_room, bool key);
