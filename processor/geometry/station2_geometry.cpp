#include "processor/geometry/station2_geometry.h"

#include "processor/geometry/common_epochs.h"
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

}  // namespace

bool refreshStation2Geometry(const double baseline[3], Station2Orbits* orbits) {
  StationFix fix = stationOneFix();
  if (!fix.known) return false;
  double pos2[3];
  for (int k = 0; k < 3; ++k) pos2[k] = fix.pos1[k] + baseline[k];
  placeStationTwo(fix, pos2);
  cTropoModel tropo;
  // Reused orbits leave the ephemeris choice as the pass that kept them left it.
  if (!orbits || !orbits->kept()) resetEphemerisChoice();
  if (orbits) orbits->startPass(orbits->kept() ? 0 : commonStation2Entries());
  if (firstCommonEpoch() == 0) {
    do {
      prepareEpoch(stationEpoch2, stationEpoch1, fix, tropo, true, orbits);
    } while (nextCommonEpoch() == 0);
  }
  if (orbits) orbits->endPass();
  return true;
}
