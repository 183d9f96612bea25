/*
 * Turns the change of carrier phase between two successive records into Doppler values and
 * extrapolates a prediction for the next record. Both entry points look satellites up in the
 * previous record, divide the phase difference by the elapsed time, and end by storing the current
 * record, derived values included, as the previous one. Predictions sit at the positions of the
 * record that made them, so the old set is copied before new ones are written over it. Calls must
 * follow the order of the records, because each one compares with the last.
 */
#include "rawdata/doppler_step.h"

#include <cmath>
#include <cstring>

#include "platform/console.h"
#include "rawdata/carrier.h"

namespace {


constexpr double kClockStepMs = 0.5;
constexpr double kClockStepCycles = 1e6;

// Index of the entry of `count` entries that matches, trying `hint` first; -1 when none.
template <class Match>
int find_entry(int count, int hint, Match match) {
  // A match at the hint wins even over an earlier duplicate. The range check matters when the
  // current record lists more entries than the previous one.
  if (hint < count && match(hint)) return hint;
  for (int i = 0; i < count; ++i)
    if (match(i)) return i;
  return -1;
}

}  // namespace

void doppler_rec17(urec17_t* cur, urec17_pair_t* state) {
  const urec17_t& prev = state->prev;
  double old_pred[REC17_MAX_SATS];
  // Slot k may match a different slot j whose prediction this loop has already replaced, so a slip
  // reads this copy.
  for (int k = 0; k < REC17_MAX_SATS; ++k) old_pred[k] = state->pred.sat[k].doppler;
  double dt = cur->time - prev.time;
  int prev_count = prev.sat_count < REC17_MAX_SATS ? prev.sat_count : REC17_MAX_SATS;
  int count = cur->sat_count < REC17_MAX_SATS ? cur->sat_count : REC17_MAX_SATS;
  for (int k = 0; k < count; ++k) {
    urec17_sat_t& c = cur->sat[k];
    int j = find_entry(prev_count, k, [&](int i) { return prev.sat[i].sv == c.sv; });
    // A zero dt is excluded because the phase rate divides by it.
    bool usable = j >= 0 && (c.flags & REC17_L1_VALID) && (prev.sat[j].flags & REC17_L1_VALID) &&
                  dt != 0.0;
    if (!usable) {
      state->pred.sat[k].doppler = 0.0;
      c.status |= REC17_NOT_DERIVED;
      continue;
    }
    if (c.flags & REC17_L1_SLIP) {
      c.doppler = old_pred[j];
      c.status |= REC17_NOT_DERIVED;
    } else {
      c.doppler = (c.l1_phase - prev.sat[j].l1_phase) / (dt / 1000.0);
    }
    // Linear extrapolation: 100 last time and 104 now predict 108.
    state->pred.sat[k].doppler = 2.0 * c.doppler - prev.sat[j].doppler;
  }
  state->prev = *cur;
}

namespace {

struct Rec27Step {
  const urec27_t* prev;
  const urec27_t* old;  // predictions as they stood before this record
  urec27_t* pred;
  double dt;  // ms
  int clock_step;
  uint8_t control;
};

// Reduces the clock change to +1, -1 or 0: going from 0.2 to 1.2 gives 1, while a change of
// exactly 0.5 still gives 0.
int clock_step(const urec27_t* cur, const urec27_t* prev) {
  if (cur->clock - prev->clock > kClockStepMs) return 1;
  if (prev->clock - cur->clock > kClockStepMs) return -1;
  return 0;
}

void set_doppler(urec27_signal_t* sig, double doppler, bool present) {
  sig->doppler = present ? static_cast<float>(doppler) : 0.0f;
  if (present)
    sig->flags |= REC27_SIG_DOPPLER;
  else
    sig->flags &= static_cast<uint8_t>(~REC27_SIG_DOPPLER);
}

// The phase-derived Doppler of a signal found in the previous record, or the previous
// prediction when its lock changed (or the time step is void).
void derive_signal(const Rec27Step& st, const urec27_sat_t& sat, urec27_signal_t* sig,
                   const urec27_signal_t& before, const urec27_signal_t& old_pred) {
  double dphi = sig->phase - before.phase;
  // A half cycle flagged now but not in the previous record is taken out, or over one second it
  // would show as 0.5 of Doppler.
  if ((sig->flags & REC27_SIG_HALF_CYCLE) && (sig->flags & REC27_SIG_HALF_CYCLE_FIX) &&
      !(before.flags & REC27_SIG_HALF_CYCLE))
    dphi -= 0.5;
  // A clock step shortens or lengthens the true interval: 1000 ms with a step of +1 leaves 999 ms.
  double span = st.dt - st.clock_step;
  if (sig->lock == before.lock && !(sig->flags & REC27_SIG_LOCK_LOST) && span != 0.0) {
    // Only a change this large is taken to contain the clock step itself. One millisecond of a
    // 1575.42 MHz carrier is 1,575,420 cycles, well above the limit.
    if (st.clock_step != 0 && std::fabs(dphi) > kClockStepCycles)
      dphi += st.clock_step *
              carrier_frequency(sat.system, sig->type, static_cast<int8_t>(sat.channel)) * 0.001;
    set_doppler(sig, dphi / (span / 1000.0), true);
    return;
  }
  set_doppler(sig, old_pred.doppler, (old_pred.flags & REC27_SIG_DOPPLER) != 0);
}

void predict_signal(urec27_signal_t* pred, const urec27_signal_t& sig,
                    const urec27_signal_t& before) {
  bool cur_has = sig.flags & REC27_SIG_DOPPLER;
  if (!cur_has) {
    set_doppler(pred, 0.0, false);
  } else if (before.flags & REC27_SIG_DOPPLER) {
    set_doppler(pred, 2.0 * sig.doppler - before.doppler, true);
  } else {
    set_doppler(pred, sig.doppler, true);
  }
}

void step_satellite(const Rec27Step& st, int i, urec27_sat_t* sat) {
  const urec27_t& prev = *st.prev;
  int prev_count = prev.sat_count < REC27_MAX_SATS ? prev.sat_count : REC27_MAX_SATS;
  int k = find_entry(prev_count, i, [&](int n) {
    return prev.sat[n].sv == sat->sv && prev.sat[n].system == sat->system;
  });
  int nsig = sat->signal_count < REC27_MAX_SIGNALS ? sat->signal_count : REC27_MAX_SIGNALS;
  for (int j = 0; j < nsig; ++j) {
    urec27_signal_t* sig = &sat->sig[j];
    if (st.control == DOPPLER_NONE) continue;
    if (st.control == DOPPLER_MISSING && (sig->flags & REC27_SIG_DOPPLER)) continue;
    urec27_signal_t* pred = &st.pred->sat[i].sig[j];
    int jp = -1;
    if (k >= 0) {
      const urec27_sat_t& ps = prev.sat[k];
      int pcount = ps.signal_count < REC27_MAX_SIGNALS ? ps.signal_count : REC27_MAX_SIGNALS;
      jp = find_entry(pcount, j, [&](int n) {
        return ps.sig[n].type == sig->type && ps.sig[n].byte2 == sig->byte2;
      });
    }
    if (jp < 0) {
      // Without a counterpart there is no phase difference, so value and flag are both cleared,
      // even if the record brought its own Doppler.
      set_doppler(sig, 0.0, false);
      set_doppler(pred, 0.0, false);
      continue;
    }
    const urec27_signal_t& before = prev.sat[k].sig[jp];
    // The old prediction is read at the previous record's indices k and jp, while the new one is
    // stored at the current i and j.
    derive_signal(st, *sat, sig, before, st.old->sat[k].sig[jp]);
    predict_signal(pred, *sig, before);
  }
}

}  // namespace

void doppler_rec27(urec27_t* cur, urec27_pair_t* state, uint8_t doppler_control) {
  if (cur->sat_count > 0 && (doppler_control < DOPPLER_NONE || doppler_control > DOPPLER_MISSING)) {
    consoleWrite("The dopplerControl in j01_expand_t is set to an invalid value\n");
    doppler_control = DOPPLER_MISSING;
  }
  const urec27_t old = state->pred;
  Rec27Step st{&state->prev, &old, &state->pred, cur->time - state->prev.time,
               clock_step(cur, &state->prev), doppler_control};
  int count = cur->sat_count < REC27_MAX_SATS ? cur->sat_count : REC27_MAX_SATS;
  for (int i = 0; i < count; ++i) step_satellite(st, i, &cur->sat[i]);
  state->prev = *cur;
}
