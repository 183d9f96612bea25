// Reader of files of unpacked records: each record is its urec_header_t (0x74, length low byte,
// length high byte or sub-type, type) followed by the structure's fields one after another in
// the host's byte order, without what the record's counts and flags mark absent. Records are
// read into the slots of a slot table, so that an encoder can pack them (compress_urec).
//
// Use: point the encoder's slot 0 and the slots of the types expected at caller structures;
// then urec_read_file (urec_read and urec_parse) and compress_dispatch per record, or
// compress_urec for a record already in memory.
#pragma once
#include <cstdint>
#include <cstdio>

#include "rawdata/compress_context.h"
#include "rawdata/unpacked_records.h"

// Records only record files carry (slots 2, 31 and 32).
struct urec0_t {
  uint16_t word;
  uint16_t words[3];
  double value[8];
  uint8_t bytes[6];
};
struct urec101_t {
  double value[5];
  uint8_t bytes[2];
};
constexpr int REC102_MAX_ENTRIES = 8;  // a one-byte-length record holds at most 6
struct urec102_entry_t {
  uint8_t byte0, byte1;
  double value[4];
};
struct urec102_t {
  double value[2];
  uint8_t count;
  urec102_entry_t entry[REC102_MAX_ENTRIES];
};
constexpr uint8_t SLOT_REC101 = 31;
constexpr uint8_t SLOT_REC102 = 32;

// Library-wide, 0 and never changed: when set, every field of even width is byte-reversed.
extern uint8_t urec_swap;

// Reading position in a record of `end` bytes; a read past end reads nothing and turns it bad.
struct urec_in_t {
  const uint8_t* rec;
  uint16_t pos;
  uint16_t end;
  bool bad;
};
// Copies count fields of width bytes to dst and advances (reversing each field when urec_swap
// is set and the width is even). False, nothing copied, when they pass the record's end.
bool urec_get(void* dst, uint8_t width, uint16_t count, urec_in_t* in);

// The record length L (header included) that a record header states.
uint16_t urec_length(const uint8_t* header);

// Reads the next record into buf (room `size`): skips bytes up to the next 0x74, then reads the
// header and L - 4 bytes. Returns L with the type in *type, status 0; 0 with status 3 for a
// record that does not fit buf (skipped by its length) or states L < 4; -1 at the end of the
// file, status 1 when it came before a record began, 3 when it came inside one (what was read
// of it is dropped).
int32_t urec_read(uint8_t* buf, uint32_t size, uint16_t* type, FILE* file, uint8_t* status);

// Copies the record's header to slot 0 (when set) and fills the type's slot. A record 27 keeps
// only the satellite blocks whose system s has bit (1 << s) clear in system_mask (mask 0 keeps
// every block); a mask drops the sub-list. Returns L; 0 when the slot is null, the type unknown,
// or the fields do not fit L or the structure (the slot is then left as it was).
int32_t urec_parse_slots(void* const* slots, const uint8_t* rec, uint8_t system_mask);

// urec_parse_slots on the encoder's slots.
int32_t urec_parse(j01_compress_t* ctx, const uint8_t* rec, uint8_t system_mask);
// urec_read (into a buffer of URECFILE_BUFFER bytes, room for every record the structures
// hold), then, for a record read, urec_parse. Returns urec_read's result; a record read but
// not parsed gives 0 (status 3 when its slot is set but its fields do not fit, else 0 for a
// type without a slot), so that a caller packs only what this call parsed.
constexpr uint32_t URECFILE_BUFFER = 8192;
int32_t urec_read_file(j01_compress_t* ctx, FILE* file, uint8_t system_mask, uint8_t* status);
// Parses the record in file form (header and fields) into the slots with the context's
// urec_system_mask, then compress_dispatch: the bytes ready at out_bytes, 0 when the parse
// fails (err untouched then) or nothing was packed.
int32_t compress_urec(j01_compress_t* ctx, const uint8_t* rec, uint8_t* err);
