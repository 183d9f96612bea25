/*
 * Edits the installed synthetic survey in place to imitate slips and outages, and measures their
 * effect. The functions share the global epoch lists, so a survey must be installed first. Records
 * are found through recordAt, whose pointers may mean another satellite once dropRecords has
 * shifted the array.
 */
#include "tests/support/slip_injection.h"

#include <limits>

#include "processor/geometry/double_differences.h"
#include "processor/geometry/sat_positions.h"

void installCodePositionSurvey(const SyntheticSky& sky) {
  installSyntheticSurvey(sky);
  prepareSatPositions();
  clearTropoDelays();
  for (EpochRec* head : {epochHead1, epochHead2}) {
    for (EpochRec* e = head; e; e = e->next) e->posType = 4;
  }
}

SatObs* recordAt(int station, int k, uint8_t prn) {
  EpochRec* e = epochAt(station, k);
  if (!e) return nullptr;
  for (int i = 0; i < e->satCount && i < maxEpochSats; ++i) {
    if (e->sats[i].prn == prn && e->sats[i].system == 0) return &e->sats[i];
  }
  return nullptr;
}

void injectSlip(int station, uint8_t prn, int k, double l1Cycles, double l2Cycles) {
  // A slip persists, so every later epoch is shifted as well; epochs without the satellite are
  // passed over.
  for (int i = k; epochAt(station, i); ++i) {
    SatObs* s = recordAt(station, i, prn);
    if (!s) continue;
    s->l1Phase += l1Cycles;
    s->l1PPhase += l1Cycles;
    s->l2Phase += l2Cycles;
    if (i == k) s->flags |= (l1Cycles != 0.0 ? obsL1Slip : 0) | (l2Cycles != 0.0 ? obsL2Slip : 0);
  }
}

void dropRecords(int station, uint8_t prn, int first, int last) {
  for (int st = 1; st <= 2; ++st) {
    if (station != 0 && station != st) continue;
    for (int k = first; k <= last; ++k) {
      EpochRec* e = epochAt(st, k);
      SatObs* s = recordAt(st, k, prn);
      if (!e || !s) continue;
      const int at = static_cast<int>(s - e->sats);
      // Closes the gap so the records stay contiguous and in order; the freed last slot is
      // cleared.
      for (int i = at; i + 1 < e->satCount; ++i) e->sats[i] = e->sats[i + 1];
      e->sats[--e->satCount] = SatObs{};
    }
  }
}

double wideLaneDd(int k, uint8_t ref, uint8_t prn) {
  const SatObs *r1 = recordAt(1, k, ref), *j1 = recordAt(1, k, prn);
  const SatObs *r2 = recordAt(2, k, ref), *j2 = recordAt(2, k, prn);
  if (!r1 || !j1 || !r2 || !j2) return std::numeric_limits<double>::quiet_NaN();
  for (const SatObs* s : {r1, j1, r2, j2}) {
    // A record the fixer bridged an outage with holds no observation.
    if (!(s->flags & obsL1PhaseValid)) return std::numeric_limits<double>::quiet_NaN();
  }
  static const double none[ambiguityCount] = {};
  // These globals still point at epoch k after the return.
  stationEpoch1 = epochAt(1, k);
  stationEpoch2 = epochAt(2, k);
  return ddPhase(r1, j1, r2, j2, none, 2, 0);
}
