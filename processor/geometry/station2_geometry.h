// Station 2's geometry for a baseline: the satellite-position step run again over every common
// epoch with station 2 at station 1 + the baseline.
#pragma once
#include "processor/geometry/sat_positions.h"

// Writes station 1 + baseline as station 2's position into every common epoch and recomputes
// both stations' satellite positions (Earth-rotation term included), elevations, azimuths and
// tropospheric delays there; the phase-centre corrections follow the elevations. Records that
// had no satellite position keep none. False, with nothing changed, when station 1's position
// is unknown (neither parameter-file coordinates nor a record-11 position). With orbits, a run
// of refreshes evaluates the orbits once (see Station2Orbits); the results are the same.
bool refreshStation2Geometry(const double baseline[3], Station2Orbits* orbits = nullptr);
