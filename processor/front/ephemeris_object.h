// The one GLONASS ephemeris object of the library: built when the library loads, destroyed when
// it unloads, shared by the loaders, the satellite positions and the simulator.
#pragma once
#include "platform/glonass_ephemeris.h"

extern cNewEphDll newEph;
