#include "processor/geometry/station2_geometry.h"

#include "processor/geometry/common_epochs.h"
#include "processor/geometry/epoch_passes.h"
#include "processor/geometry/troposphere.h"
#include "processor/survey/epoch_store.h"

namespace {

// Station 2's entries in the common epochs: room enough for the orbits a pass keeps.
size_t commonStation2Entries() {
  size_t entries = 0;
  if (firstCommonEpoch() != 0) return entries;
  do {
    entries += stationEpoch2->satCount < maxEpochSats ? stationEpoch2->satCount : maxEpochSats;
  } while (nextCommonEpoch() == 0);
  return entries;
}

// The pass computed side by side where it can be; false when it must run in order.
bool refreshSideBySide(const StationFix& fix, Station2Orbits* orbits) {
  if (orbits && orbits->kept()) return reuseSideBySide(fix, *orbits);
  return evaluateSideBySide(fix, true, orbits) >= 0;
}

}  // namespace

bool refreshStation2Geometry(const double baseline[3], Station2Orbits* orbits) {
  StationFix fix = stationOneFix();
  if (!fix.known) return false;
  double pos2[3];
  for (int k = 0; k < 3; ++k) pos2[k] = fix.pos1[k] + baseline[k];
  placeStationTwo(fix, pos2);
  // Reused orbits leave the ephemeris choice as the pass that kept them left it.
  const bool reuse = orbits && orbits->kept();
  if (!reuse) resetEphemerisChoice();
  if (!refreshSideBySide(fix, orbits)) {
    cTropoModel tropo;
    if (orbits) orbits->startPass(reuse ? 0 : commonStation2Entries());
    if (firstCommonEpoch() == 0) {
      do {
        prepareEpoch(stationEpoch2, stationEpoch1, fix, tropo, true, orbits);
      } while (nextCommonEpoch() == 0);
    }
  }
  if (orbits) orbits->endPass();
  return true;
}
