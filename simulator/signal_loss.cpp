// Random loss of signal: outages of every signal of a station, and cycle-slip events of one
// satellite inside a slip window.
#include <cstring>

#include "h/gnss_constants.h"
#include "simulator/observation_errors.h"

namespace {

// One bit per band: 1 for L1, 2 for L2, 4 for L5.
constexpr uint8_t allBands = 7;

struct Outage {
  bool active;
  double end;  // s of week
};
Outage outages[simMaxStations];

// Kept between calls so that every slip window tried for a satellite uses the same draws.
double slipU1[3], slipU2[3];                // drawn for the current satellite, per band
// Read only while the band's slip state is set, so resetting the state is enough to retire old
// ends.
double slipEnd[simSatelliteIndices][3];     // s of week

// Time left until `end`, across a week crossing.
double secondsLeft(double end, double t) {
  // With end 10 and t 604790 the difference is -604780; adding a week gives the true 20 s left.
  double d = end - t;
  if (d < -gnss::secondsPerHalfWeek) d += gnss::secondsPerWeek;
  return d;
}

double intoWeek(double end) {
  return end > gnss::secondsPerWeek ? end - gnss::secondsPerWeek : end;
}

bool anyBand(const SlipState& state, uint16_t i) { return state[i][0] || state[i][1] || state[i][2]; }

void slipBand(uint16_t i, int band, uint8_t* lossFlags, double t, const SlipEvent& event,
              SlipState& state) {
  // A running slip ignores the event's values; the call that ends it does not start another.
  if (state[i][band]) {
    if (secondsLeft(slipEnd[i][band], t) <= 0) state[i][band] = 0;
    return;
  }
  if (!(event.probability > 0 && event.probability / 100.0 > slipU1[band])) return;
  double end = t + event.minDuration;
  if (event.maxDuration != 0) end += (event.maxDuration - event.minDuration) * slipU2[band] - 0.5;
  // An end at or before t starts no lasting slip, but the loss flag is still set for this epoch.
  if (end > t) {
    state[i][band] = 1;
    slipEnd[i][band] = intoWeek(end);
  }
  if (lossFlags) *lossFlags |= static_cast<uint8_t>(1 << band);
}

}  // namespace

uint8_t simOutage(const SimStation* station, uint16_t s, uint8_t* lossFlags, double t) {
  if (!station) {
    std::memset(outages, 0, sizeof outages);
    return 0;
  }
  // Both numbers are drawn before any return, so the random sequence advances equally whether or
  // not an outage is running.
  double u1 = simUniform();
  double u2 = simUniform();
  if (s >= simMaxStations) return 0;
  Outage& outage = outages[s];
  if (outage.active) {
    if (secondsLeft(outage.end, t) <= 0) outage.active = false;
    return outage.active;
  }
  if (!(stationOutageProbability(*station) / 100.0 > u1)) return 0;
  double minimum = stationOutageMinDuration(*station);
  double maximum = stationOutageMaxDuration(*station);
  double end = t + minimum;
  if (maximum != 0) end += (maximum - minimum) * u2;
  outage.end = intoWeek(end);
  outage.active = true;
  // Flags all bands of every satellite, only in the epoch where the outage starts; later epochs
  // just return 1.
  if (lossFlags) std::memset(lossFlags, allBands, simSatelliteIndices);
  return 1;
}

uint8_t simCycleSlip(uint16_t i, uint8_t* lossFlags, double t, const SlipWindowParams* slipWindow,
                     SlipState& slipState) {
  if (i == 0) {
    std::memset(slipState, 0, sizeof slipState);
    return 0;
  }
  // A call without a window must come first for each satellite: it draws the six numbers that
  // calls with a window then use.
  if (!slipWindow) {
    for (int band = 0; band < 3; ++band) {
      slipU1[band] = simUniform();
      slipU2[band] = simUniform();
    }
  }
  if (i >= simSatelliteIndices) return 0;
  if (slipWindow) {
    for (int band = 0; band < 3; ++band) {
      slipBand(i, band, lossFlags, t, slipWindow->effects.band[band], slipState);
    }
  }
  return anyBand(slipState, i);
}
