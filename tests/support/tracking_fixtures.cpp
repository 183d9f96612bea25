/*
 * Fills both stations' process-wide epoch lists with matching satellites, then lets tests spoil
 * chosen epochs. Installing comes first, since it frees the old lists; the edits look records up
 * through epochAt and change them in place. A missing epoch or satellite is passed over, and a
 * range with first above last does nothing.
 */
#include "tests/support/tracking_fixtures.h"

namespace {

SatObs trackedSat(uint8_t prn) {
  SatObs s{};
  s.prn = s.tableIndex = prn;
  s.system = 0;
  s.flags = obsL2Present | obsL1PhaseValid | obsL2Valid | obsL1CodeValid;
  for (uint8_t& f : s.signalFlags) f = 0x23;
  s.elevation = 30.0 + prn;
  s.satPos[0] = 2.0e7;
  // Each PRN moves the satellite 1.0e5 along this axis, so no two share a position: PRN 1 is at
  // 1.01e7.
  s.satPos[1] = 1.0e7 + prn * 1.0e5;
  s.satPos[2] = 1.5e7;
  return s;
}

void appendEpoch(EpochRec*& head, EpochRec*& tail, double timeMs, int sats) {
  tail = epochListOp(tail, 0);
  // Only the first epoch of an empty list becomes the head too.
  if (!head) head = tail;
  tail->time = timeMs;
  for (int prn = 1; prn <= sats && prn <= maxEpochSats; ++prn) {
    tail->sats[tail->satCount++] = trackedSat(static_cast<uint8_t>(prn));
  }
}

SatObs* findSat(EpochRec* epoch, uint8_t prn) {
  for (int i = 0; epoch && i < epoch->satCount; ++i) {
    if (epoch->sats[i].prn == prn) return &epoch->sats[i];
  }
  return nullptr;
}

void removeSat(EpochRec* epoch, uint8_t prn) {
  int i = 0;
  while (epoch && i < epoch->satCount && epoch->sats[i].prn != prn) ++i;
  if (!epoch || i == epoch->satCount) return;
  // Later satellites move down one place, which keeps their order and leaves no gap below
  // satCount.
  for (; i + 1 < epoch->satCount; ++i) epoch->sats[i] = epoch->sats[i + 1];
  --epoch->satCount;
}

}  // namespace

void installTrackingSurvey(int sats, const std::vector<double>& timesMs) {
  freeEpochLists();
  for (double t : timesMs) {
    appendEpoch(epochHead1, epochTail1, t, sats);
    appendEpoch(epochHead2, epochTail2, t, sats);
  }
}

std::vector<double> evenTimes(int count, double startMs, double intervalMs) {
  std::vector<double> times;
  // Multiplying instead of summing keeps rounding from building up; three default times are
  // 345600000, 345601000 and 345602000.
  for (int k = 0; k < count; ++k) times.push_back(startMs + k * intervalMs);
  return times;
}

void dropSatellite(uint8_t prn, int first, int last) {
  for (int k = first; k <= last; ++k) {
    removeSat(epochAt(1, k), prn);
    removeSat(epochAt(2, k), prn);
  }
}

void markSlip(uint8_t prn, int k) {
  SatObs* s = findSat(epochAt(2, k), prn);
  if (s) s->flags |= obsL1Slip;
}

void dropL2(uint8_t prn, int first, int last) {
  for (int k = first; k <= last; ++k) {
    SatObs* s = findSat(epochAt(2, k), prn);
    if (s) s->flags &= static_cast<uint8_t>(~(obsL2Present | obsL2Valid));
  }
}

void markBridged(uint8_t prn, int first, int last) {
  for (int k = first; k <= last; ++k) {
    SatObs* s = findSat(epochAt(1, k), prn);
    if (s) s->fixFlags |= 0x03;
  }
}
