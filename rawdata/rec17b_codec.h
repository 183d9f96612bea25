// Record-17 alternative codec: type 66 (74 above 255 bytes) codes a record 17 against a simpler
// linear prediction and carries the Doppler; type 67 (75 for a record 117) is the key record,
// the record itself with only its type byte changed. Readers meet it in files of other
// writers; this library's encoder uses only its key, for the one record 117 that the record-17
// key cannot frame.
#pragma once
#include <cstdint>

#include "rawdata/rec17_work.h"

constexpr uint8_t REC17B_DIFF = 66;
constexpr uint8_t REC17B_DIFF_LONG = 74;
constexpr uint8_t REC17B_KEY = 67;
constexpr uint8_t REC17B_KEY_LONG = 75;

void rec17b_reset(rec17_state_t* st);
// The difference record (CHK and ETX at its end) at out, the state moved on; false when the
// record fails its frame check or cannot be coded.
bool rec17b_compress(rec17_state_t* st, const uint8_t* rec, uint16_t room, uint8_t* out,
                     uint16_t out_room, uint16_t* out_len);
// The key record at out and the state re-seeded; false when the record fails its frame check.
bool rec17b_compress_key(rec17_state_t* st, const uint8_t* rec, uint16_t room, uint8_t* out,
                         uint16_t out_room, uint16_t* out_len);
// The key record of a record at out without any state; returns its length, 0 when the record
// fails its frame check or does not fit.
uint16_t rec17b_key_record(const uint8_t* rec, uint16_t room, uint8_t* out, uint16_t out_room);
// Rebuild the record 17/117 at out; errors as the record-17 codec's. With check 0 (stripped
// blocks) neither the ETX nor the checksum of the record is tested.
uint8_t rec17b_expand(rec17_state_t* st, const uint8_t* in, uint16_t in_len, uint8_t* out,
                      uint16_t out_room, uint8_t check);
uint8_t rec17b_expand_key(rec17_state_t* st, const uint8_t* in, uint16_t in_len, uint8_t* out,
                          uint16_t out_room, uint8_t check);
