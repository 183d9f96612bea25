// Record-11 codec: type 54 codes a position record 11 against the state; type 55, the key, is
// the record less its ETX and re-seeds the state. The expanders check what they rebuild (frame,
// count, checksum against the carried CHK).
//
// Record 11: STX LEN 11 | P1..P5 4 each | P6 2 | P7..P9 4 each | time 4 | byte 41 | n | list 1 (n)
//            | list 2 (n) | [2 fine bytes when LEN > 2n + 46] | CHK ETX
#pragma once
#include <cstdint>

constexpr int REC11_LIST_ROOM = 88;
constexpr uint8_t REC11_TYPE = 11;
constexpr uint8_t REC11_DIFF = 54;
constexpr uint8_t REC11_KEY = 55;

// Expander errors.
enum : uint8_t {
  REC11_OK = 0,
  REC11_NO_STX = 1,
  REC11_BAD_TYPE = 2,
  REC11_BAD_CHECKSUM = 4,
  REC11_NO_ETX = 5,
  REC11_BAD_CODE = 6,
  REC11_BAD_COUNT = 7,  // count above 88 or a pair index of 88 or more
  REC11_BAD_ROOM = 8,   // read or written beyond the room given
};

struct rec11_work_t {
  uint8_t stx, len, type;
  uint8_t fields[38];  // P1 to P9 and the time, big-endian as at offsets 3 to 40
  uint8_t byte41;
  uint8_t count;
  uint8_t list1[REC11_LIST_ROOM];
  uint8_t list2[REC11_LIST_ROOM];
  uint8_t fine[2];
  uint16_t chk;
  uint8_t etx;
};

struct rec11_state_t {
  rec11_work_t last;
  rec11_work_t pred;
};

void rec11_reset(rec11_state_t* st);
// Copies a record (room bytes available) into a cleared working record.
void rec11_parse(const uint8_t* rec, uint16_t room, rec11_work_t* w);
// The difference record at out and the state moved on; false (nothing usable written, state
// unchanged) when the record is not a sound record 11 or its changed list-2 entries exceed 31.
bool rec11_compress(rec11_state_t* st, const uint8_t* rec, uint16_t room, uint8_t* out,
                    uint16_t out_room, uint16_t* out_len);
// The key record at out and the state re-seeded; false when the record does not fit.
bool rec11_compress_key(rec11_state_t* st, const uint8_t* rec, uint16_t room, uint8_t* out,
                        uint16_t out_room, uint16_t* out_len);
// Rebuild the record 11 at out from a type 54 or 55 record of in_len bytes; return the error.
// The state moves on only on success; with check 0 the checksum is not compared.
uint8_t rec11_expand(rec11_state_t* st, const uint8_t* in, uint16_t in_len, uint8_t* out,
                     uint16_t out_room, uint8_t check);
uint8_t rec11_expand_key(rec11_state_t* st, const uint8_t* in, uint16_t in_len, uint8_t* out,
                         uint16_t out_room, uint8_t check);
// The encoder's entry: the key when `key`, else a difference record that the expander rebuilds
// byte for byte from a copy of the state, or the key when it does not. Returns the output
// length, 0 for a record that is not a sound record 11.
uint16_t rec11_encode(rec11_state_t* st, const uint8_t* rec, uint16_t room, uint8_t* out,
                      uint16_t out_room, bool key);
