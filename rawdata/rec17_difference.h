// The difference-record coder that the record-17 codec and its alternative share; a variant
// gives what differs between them: the types, the range group (C2 and its fields), whether the
// record ends in ETX, and the predictions.
#pragma once
#include <cstdint>

#include "rawdata/rec17_work.h"

struct rec17_variant_t {
  uint8_t type, long_type;  // difference types below and above 255 bytes
  bool ends_in_etx;
  void (*put_range)(byte_writer_t* w, const rec17_slot_t* cur, const rec17_slot_t* pred);
  // Sets flag bit 0x02 from C2 and, when every field decodes, bits 0xD0; false on a bad code.
  bool (*get_range)(byte_reader_t* r, const rec17_slot_t* pred, rec17_slot_t* cur);
  // Moves the state on with the record just coded or rebuilt (its slots gain predictor memory).
  void (*update)(rec17_state_t* st, rec17_work_t* cur, const rec17_list_t* list);
};

// Writes the difference record of a checked record at out and moves the state on; false (state
// unchanged) when the record fails its frame check, does not parse exactly, or does not fit.
bool rec17_compress_with(const rec17_variant_t* v, rec17_state_t* st, const uint8_t* rec,
                         uint16_t room, uint8_t* out, uint16_t out_room, uint16_t* out_len);
// Rebuilds the record of a difference record (in_len bytes) at out; moves the state on only
// when the rebuilt record checks out (with check 0 its checksum is not tested). Returns the
// REC17_* error.
uint8_t rec17_expand_with(const rec17_variant_t* v, rec17_state_t* st, const uint8_t* in,
                          uint16_t in_len, uint8_t* out, uint16_t out_room, uint8_t check);
// Re-seeds both working records from a record (zero predictor memory).
void rec17_seed(rec17_state_t* st, const uint8_t* rec);
// Rebuilds a key record: copies the record, checks its frame (checksum only with check) and
// re-seeds the state; the state is untouched on failure.
uint8_t rec17_expand_record_key(rec17_state_t* st, const uint8_t* rec, uint16_t len, uint8_t* out,
                                uint16_t out_room, uint8_t check);
