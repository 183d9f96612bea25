// RINEX 2.10 mixed observation data and Compact RINEX 1.0 from record-27 epochs.
//
// An rnx_ctl_t serves one output: rnx_init, set format and interval, rnx_reset_lock; then per
// record rnx_put_rec27, and once, after the first epoch, rnx_put_obs_header. Only GPS (system
// 0) and GLONASS (system 2) satellites are written; a signal map ties record-27 signals (signal
// type and byte 2) to observation types. Lines end with LF.
//
// Text never passes the room given: an epoch or header that does not fit is refused (nothing
// appended, the state as before). A value that does not fit its field (more than 10 characters
// before the point, a strength of 1000 tenths or more) is written blank and counted in `unfit`.
#pragma once
#include <cstdint>

#include "rawdata/unpacked_records.h"

constexpr int RNX_TYPES = 18;     // observation types at most
constexpr int RNX_MAP = 40;       // signal-map entries at most
constexpr int RNX_PLACES = 88;    // satellites of an epoch
constexpr int RNX_SIGNALS = 6;    // signals per satellite tracked for loss of lock
constexpr int RNX_LINE = 296;     // Compact RINEX epoch line at most
constexpr uint8_t RNX_FORMAT_RAW = 0;
constexpr uint8_t RNX_FORMAT_RINEX = 1;
constexpr uint8_t RNX_FORMAT_COMPACT = 3;
constexpr uint8_t RNX_NO_ROOM = 1;  // the text does not fit the room given

// Signal-map entry: kind 1 carrier phase, 2 range, 4 strength; bit 7 a secondary source, which
// only offers a value for a slot no primary entry claimed.
struct rnx_map_t {
  uint8_t slot;
  uint8_t kind;
  uint8_t byte2;
  uint8_t type;
};
constexpr uint8_t RNX_KIND_PHASE = 1;
constexpr uint8_t RNX_KIND_RANGE = 2;
constexpr uint8_t RNX_KIND_STRENGTH = 4;
constexpr uint8_t RNX_SECONDARY = 0x80;

// One observation series of Compact RINEX: the last value and its differences.
struct rnx_arc_t {
  int64_t d[3];
  int8_t order_last;  // -1: no arc
  int8_t order_now;
  char flags[2];  // loss-of-lock and strength characters last written (0: none)
};
struct rnx_lock_signal_t {
  int16_t lock;  // -1 unknown
  uint8_t pending;
  uint8_t type;
  uint8_t byte2;
};
struct rnx_lock_sat_t {
  uint8_t sv;
  uint8_t system;
  rnx_lock_signal_t sig[RNX_SIGNALS];
};

struct rnx_ctl_t {
  uint8_t format;     // RNX_FORMAT_*
  uint32_t interval;  // ms; 0 every epoch and no lock tracking
  uint8_t verify;
  uint8_t type_count;
  uint8_t map_count;
  rnx_map_t map[RNX_MAP];
  char names[RNX_TYPES][3];
  // Compact RINEX state.
  char ids[RNX_PLACES][2];  // system letter and number by place of the last written epoch
  rnx_arc_t arcs[RNX_TYPES][RNX_PLACES];
  char last_line[RNX_LINE + 1];
  uint16_t last_line_length;
  int64_t clock_d[3];
  int8_t clock_order;  // -1 before the first epoch
  // Lock tracking: the current record's and the previous record's.
  rnx_lock_sat_t lock_now[RNX_PLACES];
  rnx_lock_sat_t lock_prev[RNX_PLACES];
  uint32_t unfit;  // values written blank because they do not fit their field
};

// Default map and type names (S1 S2 L1 L2 C1 C2 P1 P2), no arcs, empty last epoch line, clock
// order -1, lock tracking unknown, unfit 0; format, interval and verify are left as they are.
void rnx_init(rnx_ctl_t* ctl);
// Every lock-tracking entry unknown.
void rnx_reset_lock(rnx_ctl_t* ctl);

// Appends the epoch of raw record 27 (`rec_len` bytes) to
// text[*len ...], at most `room` bytes in all, or nothing when the interval drops it. Returns 0,
// or RNX_NO_ROOM (nothing appended, state unchanged), or 3 for a record the record-27 working
// form cannot hold (rec27_parse: more than 6 signals to a satellite, blocks past its length).
int rnx_put_rec27(const uint8_t* rec, uint16_t rec_len, char* text, uint32_t* len, uint32_t room,
                  rnx_ctl_t* ctl);
// Writes the observation header from text[0]: *len is the room on entry and the length on
// return (0 and RNX_NO_ROOM when it does not fit). The first epoch's time of week (ms) and week.
int rnx_put_obs_header(double time_ms, uint16_t week, char* text, uint16_t* len, rnx_ctl_t* ctl);

// The epoch writer's pieces, exposed for their tests.
// "%14.3f" of x built digit by digit; false (14 blanks) when it needs more than 10 characters
// before the point.
bool rnx_fmt_obs(double x, char out[15]);
// i + step * round(f / step) of x = i + f.
double rnx_round_step(double x, double step);
// Decimal text of an integer; returns its length.
int rnx_int_text(int64_t v, char* out);
