/*
 * Copies a stored GLONASS record into the library's ephemeris structure and passes a station's
 * leap seconds to that library.
 */
#include "processor/geometry/glonass_eph_data.h"

#include <cmath>

cGlonassEphData glonassEphDataFrom(const GloEphRec& rec) {
  cGlonassEphData e;
  e.slot = rec.slot;
  e.sourceWord = rec.word5;
  e.dayNumber = rec.word11;
  e.value6 = static_cast<int8_t>(rec.byte14);
  e.frameTime = rec.time16;
  e.tbIndex = rec.byte13;
  // Names do not pair up here: the record's own byte13 went to tbIndex above.
  e.byte13 = rec.bytes20[4];  // raw 24
  e.gamma = rec.values[11];
  e.tau = rec.values[10];
  for (int i = 0; i < 3; ++i) {
    // The state is stored axis by axis: for i = 1, values 3, 4 and 5 are position, velocity and
    // acceleration.
    e.position[i] = rec.values[3 * i];
    e.velocity[i] = rec.values[3 * i + 1];
    e.acceleration[i] = rec.values[3 * i + 2];
  }
  e.age = rec.bytes20[0];                               // raw 20
  e.health = rec.bytes20[3];                            // raw 23
  e.flagBits23 = (rec.byte15 >> 2) & 0x03;
  e.frequencyNumber = static_cast<int8_t>(rec.bytes20[2]);  // raw 22
  e.flagBit7 = (rec.byte15 >> 7) & 0x01;
  return e;
}

void applyUtcRecordToGlonass(cNewEphDll& lib, const IonoUtcRec& rec) {
  const double leap = std::trunc(rec.param[11]);
  // The negated range test also rejects NaN. Truncation comes first, so 100.9 passes as 100.
  if (!rec.present || !(leap >= 0.0 && leap <= 100.0)) return;
  lib.SetGpsUtcOffset(leap);
}
