#include "processor/front/unavailable.h"
#include "processor/geometry/sat_positions.h"

long prepareSatPositions() {
  reportUnavailable("Satellite positions");
  return 0;
}
