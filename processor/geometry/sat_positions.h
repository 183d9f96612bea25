// Satellite positions, elevations, azimuths and troposphere terms of the common epochs.
#pragma once

// Returns the number of satellite records that received a position (two per satellite and
// common epoch, one at each station).
long prepareSatPositions();
