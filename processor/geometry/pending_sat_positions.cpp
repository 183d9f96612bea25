/*
 * Reports satellite position computing as unavailable and returns zero records.
 */
#include "processor/front/unavailable.h"
#include "processor/geometry/sat_positions.h"

long prepareSatPositions() {
  reportUnavailable("Computing satellite positions");
  return 0;
}
