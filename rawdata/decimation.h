// Decimation of the position (11, 29) and observation (17, 27) records to an interval, with the
// slip and lock indications of dropped observation epochs carried to the next kept one.
#pragma once
#include <cstdint>

#include "rawdata/unpacked_records.h"

constexpr int DECIMATE_REC17_SATS = 36;
constexpr int DECIMATE_BANDS = 6;
constexpr int DECIMATE_CODES = 18;
constexpr int DECIMATE_SYSTEMS = 4;
constexpr int DECIMATE_MAX_SYS_SATS = 60;
constexpr int DECIMATE_REPORT_ENTRIES = 12;
constexpr uint32_t DECIMATE_NO_LOCK = 0xFFFFFFFFu;

// Satellites with slip indications in a dropped record 17: number and flag byte each.
struct decimate_report_t {
  uint16_t zero;
  double time;
  uint16_t count;
  uint8_t entry[DECIMATE_REPORT_ENTRIES][2];
};

// Record-17 counters of one satellite.
struct decimate_counts_t {
  uint16_t kept_invalid;  // kept epochs whose L1 phase-validity bit was cleared
  uint16_t kept_slip;     // kept epochs marked with a slip
  uint16_t l1_invalid;    // L1-invalid epochs seen
  uint16_t l1_slip;       // L1 slips seen
  uint16_t l2_slip;       // L2 slips seen
};

struct decimate_sat17_t {
  uint8_t flag;
  decimate_counts_t counts;
  uint8_t invalid_on_kept;
  uint8_t pending_l1_invalid;
  uint8_t pending_l1_slip;
  uint8_t pending_l2_slip;
};

// Last lock byte (DECIMATE_NO_LOCK = none yet) and pending flag of one signal.
struct decimate_lock_t {
  uint32_t lock;
  uint32_t pending;
};

struct decimate_t {
  uint8_t keep;
  int32_t interval;  // ms, -1 before the first test
  double time;       // ms
  decimate_sat17_t sat17[DECIMATE_REC17_SATS];
  decimate_lock_t lock27[DECIMATE_SYSTEMS][DECIMATE_BANDS][DECIMATE_CODES][DECIMATE_MAX_SYS_SATS];
  decimate_report_t report;
};

// Resets the state: nothing kept, no interval, all tables empty.
void decimate_init(decimate_t* state);

// Keeps an epoch whose time lies within 5 ms of a multiple of the interval (ms); an interval
// of 0 keeps every epoch. Returns the result and remembers interval, time and result.
uint8_t decimate_test(decimate_t* state, double time_ms, int32_t interval_ms);

uint8_t decimate_rec11(decimate_t* state, const urec11_t* rec, int32_t interval_ms);
uint8_t decimate_rec29(decimate_t* state, const urec29_t* rec, int32_t interval_ms);

// Tests a record 17 and carries slip indications of dropped epochs into the next kept one (the
// record's flag bytes change in place); satellites of dropped epochs go to the report. An
// interval of 0 or below keeps the record and changes nothing.
uint8_t decimate_rec17(decimate_t* state, urec17_t* rec, int32_t interval_ms,
                       decimate_report_t* report);

// Tests a record 27 and marks (flag bit 3) every signal whose lock changed since the last kept
// epoch. An interval of 0 or below keeps the record and changes nothing.
uint8_t decimate_rec27(decimate_t* state, urec27_t* rec, int32_t interval_ms);

// Record-17 counters of one satellite (zeros for a number outside the table), and their reset.
decimate_counts_t decimate_get_counts(const decimate_t* state, uint8_t sv);
void decimate_clear_counts(decimate_t* state);
