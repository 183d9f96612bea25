#include "processor/geometry/station2_geometry.h"

#include "processor/geometry/common_epochs.h"
#include "processor/geometry/sat_positions.h"
#include "processor/geometry/troposphere.h"
#include "processor/survey/epoch_store.h"

bool refreshStation2Geometry(const double baseline[3]) {
  StationFix fix = stationOneFix();
  if (!fix.known) return false;
  double pos2[3];
  for (int k = 0; k < 3; ++k) pos2[k] = fix.pos1[k] + baseline[k];
  placeStationTwo(fix, pos2);
  cTropoModel tropo;
  resetEphemerisChoice();
  if (firstCommonEpoch() != 0) return true;
  do {
    prepareEpoch(stationEpoch2, stationEpoch1, fix, tropo, true);
  } while (nextCommonEpoch() == 0);
  return true;
}
