// Record-25 codec: a record 25 carries one 28-byte message whose first byte's top six bits are
// its number. Per number the state keeps a ring of the last distinct messages; a repeated one
// goes out as an 11-byte back-reference (type 84), any other record whole as type 84 (41 bytes);
// type 85 is the key record, which resets the state.
//
// Record 25 (42 bytes): STX 42 25 | 0 | time (s, 4) | week 2 | byte 10 | message 28 | CHK ETX
// Back-reference: STX 11 84 0 | number | ring index | seconds since the last record (2) |
//                 byte 10 | CHK of the record
#pragma once
#include <cstdint>

constexpr int REC25_NUMBERS = 64;
constexpr int REC25_RING = 20;  // holds at most 19 messages
constexpr int REC25_MESSAGE = 28;
constexpr uint8_t REC25_LEN = 42;
constexpr uint8_t REC25_TYPE = 25;
constexpr uint8_t REC25_DIFF = 84;
constexpr uint8_t REC25_KEY = 85;
constexpr uint8_t REC25_BACKREF_LEN = 11;
constexpr uint8_t REC25_WHOLE_LEN = 41;

enum : uint8_t { REC25_OK = 0, REC25_BAD_RECORD = 7 };

struct rec25_ring_t {
  uint8_t message[REC25_RING][REC25_MESSAGE];
  uint8_t head;  // next slot to write
  uint8_t tail;  // oldest entry; empty when equal to head
};

struct rec25_state_t {
  rec25_ring_t ring[REC25_NUMBERS];
  uint16_t week;  // of the last whole record
  uint32_t time;  // of the last record sent
};

// Empties every ring and clears week and time.
void rec25_reset(rec25_state_t* st);
// Codes a record 25: a back-reference or the whole record (type 84) at out. Returns 0 when
// nothing is written (any message number 63; a repeated number 62), else 1.
uint8_t rec25_compress(rec25_state_t* st, const uint8_t* rec, uint8_t* out);
// Resets the state, stores the message and writes the type 85 key at out; always true.
bool rec25_compress_key(rec25_state_t* st, const uint8_t* rec, uint8_t* out);
// Rebuild the 42-byte record 25 at out from a type 84 record of in_len bytes; the state moves on
// only on success. Refused: a length other than 11 or 41; a back-reference to a number above 61,
// a ring index above 19 or a slot that holds no message.
uint8_t rec25_expand(rec25_state_t* st, const uint8_t* in, uint16_t in_len, uint8_t* out);
uint8_t rec25_expand_key(rec25_state_t* st, const uint8_t* in, uint16_t in_len, uint8_t* out);
// The encoder's entry: the key when `key`, else what rec25_compress writes when the expander
// rebuilds the record from it byte for byte, or the key when it does not. Returns the output
// length, 0 when nothing is written.
uint16_t rec25_encode(rec25_state_t* st, const uint8_t* rec, uint8_t* out, bool key);
