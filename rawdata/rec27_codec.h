// Record-27 codec: a raw record 27 (one epoch of multi-system, multi-signal observations)
// becomes one of four compressed records and back.
//
//   38 key                  the raw record itself (type 38, no ETX); restarts the state
//   37 difference           every field coded against the prediction
//   36 extended difference  as 37, plus each signal's extension byte and Doppler
//   39 same layout          time, clock, 3-byte header field, phase and Doppler; ranges rebuilt
//                           from the previous range and the carrier-phase change
//
// A stream keeps a rec27_state_t: the last record coded or rebuilt and the prediction of the
// next. Expanders decode into a copy of the state and commit it only when the record checks out;
// the compressor expands what it wrote into a copy and, on any mismatch, restores the state and
// writes another form (type 36 for a type 37 that cannot carry the record, a key last).
#pragma once
#include <cstdint>

#include "rawdata/delta_field.h"
#include "rawdata/record_framing.h"
#include "rawdata/sublist_coder.h"

constexpr uint8_t REC27_TYPE = 27;
constexpr uint8_t REC27_TYPE_EXTENDED = 36;
constexpr uint8_t REC27_TYPE_DIFFERENCE = 37;
constexpr uint8_t REC27_TYPE_KEY = 38;
constexpr uint8_t REC27_TYPE_SAME = 39;

constexpr int REC27_WORK_SATS = 88;     // satellite slots of the working record
constexpr int REC27_WORK_SIGNALS = 6;   // signal slots per satellite

// Offsets of the header bytes of a raw record 27.
enum : uint8_t {
  R27_LEN = 1,
  R27_TYPE = 2,
  R27_LENHI = 3,
  R27_HLEN = 4,   // header block length h: bytes from offset 4 up to the sub-list
  R27_WEEK = 5,   // 2 bytes
  R27_TIME = 7,   // 4 bytes, ms of week
  R27_CLOCK = 11, // 3 bytes
  R27_COUNT = 14, // satellite count
  R27_FLAGS = 15, // header flags
  R27_HEAD = 16,  // bytes 0 to 15
};

// Statuses of the expanders (beside J01_OK).
enum : uint8_t {
  REC27_BAD_CHECKSUM = 4,  // the rebuilt record's checksum differs from the carried CHK
  REC27_TOO_MANY_SATS = 6, // satellite count above 88
  REC27_BAD_RECORD = 7,    // counts, codes or lengths that do not fit; a truncated record
  REC27_BAD_TYPE = 2,      // rec27_expand given a type outside 36 to 39
};

// One signal slot: the raw fields at fixed places. A 2- or 3-byte range sits in the top bytes
// of `range`, the rest zero; absent fields are zero.
struct rec27_signal_t {
  uint8_t length;
  uint8_t type;
  uint8_t byte2;
  uint8_t strength[2];
  uint8_t range[4];
  uint8_t phase[6];
  uint8_t lock;
  uint8_t flags;
  uint8_t ext;
  uint8_t doppler[3];
};
struct rec27_sat_t {
  uint8_t length;  // satellite header block length
  uint8_t sv;
  uint8_t system;
  uint8_t channel;
  uint8_t count;  // signals
  uint8_t byte5, byte6, byte7;
  rec27_signal_t sig[REC27_WORK_SIGNALS];
};
struct rec27_work_t {
  uint8_t head[R27_HEAD];  // record bytes 0 to 15
  uint8_t field3[3];       // header flags bit 1
  uint8_t field1;          // header flags bit 4
  sublist_work_t sublist;  // header flags bit 5
  rec27_sat_t sat[REC27_WORK_SATS];
  uint8_t chk[2];
  uint8_t etx;
};
struct rec27_state_t {
  rec27_work_t last;  // the last record coded or rebuilt
  rec27_work_t pred;  // the prediction of the next
};

struct rnx_ctl_t;
// What an expander gives: format 0 the rebuilt record, 1 RINEX 2.10 text, 3 Compact RINEX
// text (through `rnx`, whose own interval then decides which epochs are written); interval
// (ms) 0 keeps every record, otherwise only records whose time of week is a multiple of it;
// verify 1 tests the rebuilt record's checksum. A record that checks out moves the state on
// even when the interval drops it or its text finds no room (then status 7).
struct rec27_output_t {
  uint8_t format;
  uint32_t interval;
  uint8_t verify;
  rnx_ctl_t* rnx;
};

// ---- Working record ----

void rec27_reset(rec27_state_t* st);  // both records zero
// Raw record (at most `size` bytes) -> working record w (zeroed first). Returns the record
// length, or 0 when it is not a record 27 that the working record holds (counts above 88
// satellites or 6 signals, blocks shorter than their fields, lengths that do not add up).
uint16_t rec27_parse(const uint8_t* rec, uint16_t size, rec27_work_t* w);
// Working record -> raw record: header bytes and fields as they stand, each block padded with
// zeros to its length byte. Returns the bytes written, 0 when they exceed `cap`.
uint16_t rec27_build(const rec27_work_t* w, uint8_t* out, uint16_t cap);
// The length the block lengths give: 4 + h + sub-list + satellite and signal blocks + 3.
uint32_t rec27_running_length(const rec27_work_t* w);
// The fields of a signal block (without padding) and of a header block.
uint8_t rec27_signal_fields(const rec27_signal_t* s, bool first);
uint8_t rec27_header_fields(uint8_t flags);
// Range width of a signal: 4 for the first, 3 with the range high byte, else 2.
uint8_t rec27_range_width(const rec27_signal_t* s, bool first);
// Difference bytes a range of that width may take in the field code (escape one more).
uint8_t rec27_range_bytes(uint8_t width);
// pred := 2 r - last for time, clock, ranges, phases and Doppler (by slot), r elsewhere;
// then last := r.
void rec27_update(rec27_state_t* st, const rec27_work_t* r);
// Both records := r (a key).
void rec27_set_key(rec27_state_t* st, const rec27_work_t* r);
// Week and time of week of a working record.
uint16_t rec27_week(const rec27_work_t* w);
uint32_t rec27_time(const rec27_work_t* w);
// The range of signal j of satellite s in metres, and its inverse into the range slot (rounded
// half away from zero in the signal's units).
double rec27_range_m(const rec27_work_t* w, int s, int j);
void rec27_put_range(rec27_work_t* w, int s, int j, double metres);
// The same-layout range estimate of signal j of satellite s of w from `last`: its range minus
// the phase change times the wavelength.
void rec27_put_phase_residual(rec27_work_t* w, const rec27_work_t* last, int s, int j);

// ---- Field coders ----
// The fields are coded with put_delta_field (delta_field.h): the field code of w bytes with at
// most k difference bytes and the escape k + 1. The small code below carries a difference in
// the control byte itself.

// Small code of c - p (w-byte values) in lo..hi within `bits` bits; outside, the escape e with
// the field verbatim written to wr. Returns the code.
uint8_t rec27_put_small(byte_writer_t* wr, const uint8_t* c, const uint8_t* p, uint8_t w, int lo,
                        int hi, uint8_t e, uint8_t bits);
// Its inverse into c: the escape reads the field, a code with the escape's bit set is
// negative with magnitude 2e - code.
void rec27_get_small(byte_reader_t* r, uint8_t code, const uint8_t* p, uint8_t* c, uint8_t w,
                     uint8_t e);

// ---- Writer ----

// Compresses raw record 27 `raw` into `out` (capacity 4096; fill := the compressed length).
// Key when time_ms is before *last_key_time, 600000 ms or more after it, or force_key is 1
// (*last_key_time then becomes time_ms). opts[1] allows the same-layout form; any of the
// three selects type 36 over 37. Returns 0, or J01_BAD_LENGTH (out->fill 0, state unchanged)
// for a raw record that is not a whole record 27 the working record holds: such a record is
// not compressed.
uint8_t rec27_compress(const rec_buf_t* raw, rec_buf_t* out, rec27_state_t* st,
                       uint32_t* last_key_time, uint32_t time_ms, const uint8_t opts[3],
                       uint8_t force_key);
// The choice above; returns the compressed length written to out (capacity cap), 0 on failure.
uint16_t rec27_compress_choose(const uint8_t* raw, uint16_t raw_size, uint8_t* out, uint16_t cap,
                               rec27_state_t* st, uint32_t* last_key_time, uint32_t time_ms,
                               const uint8_t opts[3], uint8_t force_key);
// The single forms, each against st and moving it on; the length written, 0 when the record
// does not qualify or does not fit (same layout: the layout differs from the prediction).
uint16_t rec27_compress_key(const uint8_t* raw, uint16_t raw_size, uint8_t* out, uint16_t cap,
                            rec27_state_t* st);
uint16_t rec27_compress_delta(const uint8_t* raw, uint16_t raw_size, uint8_t* out, uint16_t cap,
                              rec27_state_t* st, bool extended);
uint16_t rec27_compress_same(const uint8_t* raw, uint16_t raw_size, uint8_t* out, uint16_t cap,
                             rec27_state_t* st);

// ---- Reader ----

// Each expander rebuilds the raw record 27 from compressed record `in` (its buffer `size`
// bytes) into `out` (capacity `cap`), sets *out_len (0 when the interval drops the record) and
// the rebuilt week and time, and returns a status; on a status the state stays as it was.
uint8_t rec27_expand_key(const uint8_t* in, uint16_t size, uint8_t* out, uint16_t cap,
                         uint16_t* out_len, rec27_state_t* st, uint16_t* week, uint32_t* time,
                         const rec27_output_t* oc);
uint8_t rec27_expand_delta(const uint8_t* in, uint16_t size, uint8_t* out, uint16_t cap,
                           uint16_t* out_len, rec27_state_t* st, uint16_t* week, uint32_t* time,
                           const rec27_output_t* oc, bool extended);
uint8_t rec27_expand_same(const uint8_t* in, uint16_t size, uint8_t* out, uint16_t cap,
                          uint16_t* out_len, rec27_state_t* st, uint16_t* week, uint32_t* time,
                          const rec27_output_t* oc);
// Dispatches 36 (extended), 37, 38 and 39; REC27_BAD_TYPE for any other type.
uint8_t rec27_expand(uint8_t type, const uint8_t* in, uint16_t size, uint8_t* out, uint16_t cap,
                     uint16_t* out_len, rec27_state_t* st, uint16_t* week, uint32_t* time,
                     const rec27_output_t* oc);
// With format 0 and interval 0: the raw record, or a status.
uint8_t rec27_expand_default(uint8_t type, const uint8_t* in, uint16_t size, uint8_t* out,
                             uint16_t cap, uint16_t* out_len, rec27_state_t* st, uint8_t verify);
bool is_rec27_compressed(uint8_t type);  // 36 to 39
