/*
 * Thins records to a time grid without losing the slips and lock changes that fall between grid
 * points. Position records go through the time test alone. Observation records first update a
 * state per satellite or per signal, in dropped epochs too, and a kept epoch then takes over what
 * is pending for the entries it holds and clears it. The state needs decimate_init before the
 * first record, and dropped epochs must be passed in as well, in time order.
 */
#include "rawdata/decimation.h"

#include <cmath>
#include <cstring>

namespace {

constexpr double kToleranceMs = 5.0;


// Satellite numbers each system's lock table holds.
struct SystemRange {
  uint8_t first;
  uint8_t count;
};
// A row such as {120, 25} maps satellites 120 to 144 onto indexes 0 to 24. No count may exceed
// DECIMATE_MAX_SYS_SATS, the last dimension of the lock table.
const SystemRange kSystemRanges[DECIMATE_SYSTEMS] = {{0, 40}, {120, 25}, {0, 30}, {0, 60}};

// The lock entry of a signal, or null when it lies outside the tables.
decimate_lock_t* lock_entry(decimate_t* state, uint8_t system, uint8_t band, uint8_t code,
                            uint8_t sv) {
  if (system >= DECIMATE_SYSTEMS || band >= DECIMATE_BANDS || code >= DECIMATE_CODES) return nullptr;
  const SystemRange& range = kSystemRanges[system];
  if (sv < range.first || sv - range.first >= range.count) return nullptr;
  return &state->lock27[system][band][code][sv - range.first];
}

// Slip indications of one record-17 entry.
constexpr uint8_t kIndL1Invalid = 1, kIndL1Slip = 2, kIndL2Slip = 4;

uint8_t indications(uint8_t f, uint8_t c) {
  // Status bit 0 silences both L1 indications unless the override flag is set; the L2 slip does
  // not depend on it.
  bool phase_counts = !(c & 0x01) || (f & REC17_L1_OVERRIDE);
  uint8_t ind = 0;
  if (!(f & REC17_L1_VALID) && phase_counts) ind |= kIndL1Invalid;
  if ((f & REC17_L1_SLIP) && phase_counts) ind |= kIndL1Slip;
  if ((f & REC17_L2_PRESENT) && (f & REC17_L2_SLIP)) ind |= kIndL2Slip;
  return ind;
}

void note_indications(decimate_sat17_t* s, uint8_t ind, bool keep) {
  if (ind & kIndL1Invalid) {
    s->pending_l1_invalid = 1;
    s->counts.l1_invalid++;
    // An invalid L1 phase in a kept epoch also counts as a slip. In a dropped epoch it is only
    // noted and does not by itself mark the next kept entry.
    if (keep) {
      s->invalid_on_kept = 1;
      s->pending_l1_slip = 1;
      s->counts.l1_slip++;
    }
  }
  if (ind & kIndL1Slip) {
    s->pending_l1_slip = 1;
    s->counts.l1_slip++;
  }
  if (ind & kIndL2Slip) {
    s->pending_l2_slip = 1;
    s->counts.l2_slip++;
  }
}

void report_entry(decimate_report_t* report, uint8_t sv, uint8_t f) {
  if (report->count >= DECIMATE_REPORT_ENTRIES) return;
  report->entry[report->count][0] = sv;
  report->entry[report->count][1] = f;
  report->count++;
}

void apply_pending(decimate_sat17_t* s, uint8_t* f) {
  if (s->pending_l1_invalid && s->invalid_on_kept) {
    *f &= static_cast<uint8_t>(~REC17_L1_VALID);
    s->counts.kept_invalid++;
  }
  if (s->pending_l1_slip) {
    *f |= REC17_L1_SLIP;
    s->counts.kept_slip++;
  }
  if (s->pending_l2_slip) *f |= REC17_L2_SLIP;
  // A satellite missing from a kept epoch never gets here, so its pending flags wait for the next
  // kept epoch that contains it.
  s->invalid_on_kept = 0;
  s->pending_l1_invalid = 0;
  s->pending_l1_slip = 0;
  s->pending_l2_slip = 0;
}

}  // namespace

void decimate_init(decimate_t* state) {
  std::memset(state, 0, sizeof(*state));
  state->interval = -1;
  for (decimate_sat17_t& s : state->sat17) s.flag = 1;
  // Zero can be a real lock byte, so an empty entry needs a marker outside the byte range.
  for (auto& sys : state->lock27)
    for (auto& band : sys)
      for (auto& code : band)
        for (decimate_lock_t& entry : code) entry.lock = DECIMATE_NO_LOCK;
}

uint8_t decimate_test(decimate_t* state, double time_ms, int32_t interval_ms) {
  uint8_t keep = 1;
  if (interval_ms > 0) {
    double r = std::fmod(time_ms, static_cast<double>(interval_ms));
    // Both ends of the remainder count, since a time may fall just short of a multiple: with an
    // interval of 1000, 2997 leaves 997 and is kept, 3004 leaves 4 and is kept, 2990 leaves 990
    // and is dropped.
    keep = (r < kToleranceMs || r >= interval_ms - kToleranceMs) ? 1 : 0;
  }
  state->interval = interval_ms;
  state->time = time_ms;
  state->keep = keep;
  return keep;
}

uint8_t decimate_rec11(decimate_t* state, const urec11_t* rec, int32_t interval_ms) {
  return decimate_test(state, rec->time, interval_ms);
}

uint8_t decimate_rec29(decimate_t* state, const urec29_t* rec, int32_t interval_ms) {
  return decimate_test(state, rec->time, interval_ms);
}

uint8_t decimate_rec17(decimate_t* state, urec17_t* rec, int32_t interval_ms,
                       decimate_report_t* report) {
  if (interval_ms <= 0) return 1;
  report->count = 0;
  report->time = rec->time;
  bool keep = decimate_test(state, rec->time, interval_ms) != 0;
  int n = rec->sat_count < REC17_MAX_SATS ? rec->sat_count : REC17_MAX_SATS;
  for (int k = 0; k < n; ++k) {
    urec17_sat_t& entry = rec->sat[k];
    if (entry.sv >= DECIMATE_REC17_SATS) continue;  // no carry state for it
    decimate_sat17_t* s = &state->sat17[entry.sv];
    uint8_t ind = indications(entry.flags, entry.status);
    note_indications(s, ind, keep);
    if (!keep) {
      if (ind) report_entry(report, entry.sv, entry.flags);
      continue;
    }
    apply_pending(s, &entry.flags);
  }
  // Only dropped epochs add entries, so count is already 0 here. After a dropped epoch, entries at
  // or beyond count may be left from an earlier one.
  if (keep) std::memset(report->entry, 0, sizeof(report->entry));
  return keep ? 1 : 0;
}

uint8_t decimate_rec27(decimate_t* state, urec27_t* rec, int32_t interval_ms) {
  if (interval_ms <= 0) return 1;
  int nsat = rec->sat_count < REC27_MAX_SATS ? rec->sat_count : REC27_MAX_SATS;
  for (int i = 0; i < nsat; ++i) {
    urec27_sat_t& sat = rec->sat[i];
    int nsig = sat.signal_count < REC27_MAX_SIGNALS ? sat.signal_count : REC27_MAX_SIGNALS;
    for (int j = 0; j < nsig; ++j) {
      const urec27_signal_t& sig = sat.sig[j];
      decimate_lock_t* entry = lock_entry(state, sat.system, sig.type, sig.byte2, sat.sv);
      if (!entry) continue;
      // The first sighting becomes the baseline, so a new signal is not taken for a lock change.
      if (entry->lock == DECIMATE_NO_LOCK) entry->lock = sig.lock;
      if (entry->lock != sig.lock || (sig.flags & REC27_SIG_LOCK_LOST)) entry->pending = 1;
      entry->lock = sig.lock;
    }
  }
  // The test comes after the lock pass so that dropped epochs are compared too. With locks 7
  // (kept), 9 (dropped), 9 (kept), the last two agree, yet the change noted in the dropped epoch
  // still marks the last.
  if (!decimate_test(state, rec->time, interval_ms)) return 0;
  for (int i = 0; i < nsat; ++i) {
    urec27_sat_t& sat = rec->sat[i];
    int nsig = sat.signal_count < REC27_MAX_SIGNALS ? sat.signal_count : REC27_MAX_SIGNALS;
    for (int j = 0; j < nsig; ++j) {
      urec27_signal_t& sig = sat.sig[j];
      decimate_lock_t* entry = lock_entry(state, sat.system, sig.type, sig.byte2, sat.sv);
      if (!entry || !entry->pending) continue;
      sig.flags |= REC27_SIG_LOCK_LOST;
      entry->pending = 0;
    }
  }
  return 1;
}

decimate_counts_t decimate_get_counts(const decimate_t* state, uint8_t sv) {
  if (sv >= DECIMATE_REC17_SATS) return decimate_counts_t{};
  return state->sat17[sv].counts;
}

void decimate_clear_counts(decimate_t* state) {
  // Pending flags are left alone, so a reset between epochs loses no carried slip.
  for (decimate_sat17_t& s : state->sat17) s.counts = decimate_counts_t{};
}
