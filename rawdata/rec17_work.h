// The parsed form of a record 17 and the coding pieces that the record-17 codec and its
// alternative share: frame check, parse and build, the satellite-list rules, the re-ordering of
// the state to a new list, the small fields, the flags modes and the L2 group.
//
// Record 17 (117 when longer than 255 bytes; LEN then holds length - 256):
//   STX LEN TYPE | time 4 | clock 3 | satellite blocks of 20 bytes (29 with flag bit 0) | CHK ETX
#pragma once
#include <cstdint>

#include "rawdata/delta_field.h"

constexpr int REC17_SLOTS = 88;
constexpr uint8_t REC17_TYPE = 17;
constexpr uint8_t REC17_LONG_TYPE = 117;
constexpr uint16_t REC17_EMPTY_LEN = 13;
constexpr uint16_t REC17_MAX_LEN = 511;  // the long form's LEN holds at most 255 + 256

// Expander errors of both record-17 codecs.
enum : uint8_t {
  REC17_OK = 0,
  REC17_NO_STX = 1,
  REC17_BAD_TYPE = 2,
  REC17_BAD_LENGTH = 3,  // groups do not end before the CHK; a rebuilt record beyond 511 bytes
  REC17_BAD_CHECKSUM = 4,
  REC17_NO_ETX = 5,
  REC17_BAD_HEADER = 6,
  REC17_BAD_LIST = 7,
  REC17_BAD_SMALL = 8,
  REC17_BAD_RANGE = 9,
  REC17_BAD_L2 = 10,
  REC17_BAD_FLAGS = 11,
};

// Flags modes of a difference record's header bits 1-0.
enum : uint8_t { FLAGS_VERBATIM = 0, FLAGS_AS_LAST = 1, FLAGS_FORCED = 2, FLAGS_COMPACT = 3 };

struct rec17_slot_t {
  uint8_t sv, flag, status, spare, elevation, azimuth, l1_snr;
  uint8_t pseudorange[4], l1_phase[6], doppler[3], reserved, l2_snr, l2_phase[6], l2_code[2];
  // Predictor memory, carried by no record.
  uint8_t l2_acc[6], l2_prev[6], pr_rate[4], l1_acc[6], l1_prev[6];
};

struct rec17_work_t {
  uint8_t stx, len, type;
  uint8_t time[4], clock[3];
  rec17_slot_t slot[REC17_SLOTS];
  uint16_t chk;
  uint8_t etx;
  uint8_t count;
};

// `last`: the last record coded or rebuilt; `pred`: the prediction of the next one. Slot i of
// both always describes the same satellite.
struct rec17_state_t {
  rec17_work_t last;
  rec17_work_t pred;
};

struct rec17_list_t {
  uint8_t count;
  uint8_t sv[REC17_SLOTS];
};

// Both working records become the empty record (STX, type 17, ETX).
void rec17_work_reset(rec17_state_t* st);
// The record length from LEN and the type byte (117 adds 256).
uint16_t rec17_frame_length(const uint8_t* rec);
// Frame check of a record 17/117 of at most `room` bytes: 0, 1 no STX, 2 type, 4 checksum (also
// a length below 13 or beyond room).
uint8_t rec17_check(const uint8_t* rec, uint16_t room);
// Parses a checked record into a cleared working record; false when its blocks do not end
// exactly at its CHK (such a record cannot be rebuilt from its working form).
bool rec17_parse(const uint8_t* rec, rec17_work_t* w);
// Length of the record of a working record's first `count` slots.
uint16_t rec17_work_length(const rec17_work_t* w, uint8_t count);
// Builds the record of the first w->count slots into out (room bytes); returns its length or 0.
uint16_t rec17_build(const rec17_work_t* w, uint8_t* out, uint16_t room);
// Sets STX, ETX, LEN and type (117 above 255 bytes) from the slots; false beyond 511 bytes.
bool rec17_set_frame(rec17_work_t* w);

// The new record's satellites in record order.
rec17_list_t rec17_list_of(const rec17_work_t* w);
// The list an expander takes when a record carries none: last's satellites with non-zero number
// and L1 SNR, each at its slot's position; the count is how many there are.
rec17_list_t rec17_list_from_last(const rec17_work_t* last);
// Whether the compressor must carry the list: the counts or a satellite number differ from
// last, or the expander's list from last would differ from the new one.
bool rec17_list_changed(const rec17_work_t* last, const rec17_work_t* cur);
// Whether a flag or status byte differs from last's at the same slot.
bool rec17_flags_changed(const rec17_work_t* last, const rec17_work_t* cur);
// Flags mode for a record: as last, compact when every satellite's flags can be rebuilt from one
// compact byte, else verbatim.
uint8_t rec17_flags_mode(const rec17_work_t* cur, bool flags_changed);
// Re-orders `last` and `pred` to the list; `cur` (may be null) gives a new satellite's flag and
// status bytes, and gets satellite number 0 from the count on.
void rec17_reorder(rec17_state_t* st, const rec17_list_t* list, rec17_work_t* cur);

// Time and clock fields against pred (header bits 6-5, 4-3).
uint8_t rec17_put_header(byte_writer_t* w, const rec17_work_t* cur, const rec17_work_t* pred);
bool rec17_get_header(byte_reader_t* r, uint8_t header, const rec17_work_t* pred,
                      rec17_work_t* cur);
void rec17_put_list(byte_writer_t* w, const rec17_list_t* list);
bool rec17_get_list(byte_reader_t* r, rec17_list_t* list);  // false: count above 88
// C1 and the escaped elevation, azimuth and L1 SNR bytes, against last.
void rec17_put_small(byte_writer_t* w, const rec17_slot_t* cur, const rec17_slot_t* last);
void rec17_get_small(byte_reader_t* r, const rec17_slot_t* last, rec17_slot_t* cur);
// The flags field of a mode (nothing for mode 1 and 2).
void rec17_put_flags(byte_writer_t* w, const rec17_slot_t* cur, uint8_t mode);
void rec17_get_flags(byte_reader_t* r, const rec17_slot_t* last, rec17_slot_t* cur, uint8_t mode);
// The L2 group (C3, L2 SNR on escape, L2 phase, L2 code offset) of a slot with flag bit 0.
void rec17_put_l2(byte_writer_t* w, const rec17_slot_t* cur, const rec17_slot_t* last,
                  const rec17_slot_t* pred);
bool rec17_get_l2(byte_reader_t* r, const rec17_slot_t* last, const rec17_slot_t* pred,
                  rec17_slot_t* cur);
// A difference record's length fields: LEN (minus 256 and the long type above 255 bytes).
void rec17_set_compressed_length(uint8_t* out, uint16_t length, uint8_t type, uint8_t long_type);
