// Elevation and azimuth of a satellite seen from one or more stations.
#pragma once
#include <cstdint>

#include "processor/survey/epoch_store.h"

// Station k < n-1 is further[k] at furtherEpochs[k]; station n-1 is lastSat at lastEpoch. The
// satellite position of lastSat serves for every station. Elevations (degrees, over the
// ellipsoid normal) below 0 are stored as 0 unless keepNegative.
void satElevations(const EpochRec* lastEpoch, const EpochRec* furtherEpochs, uint16_t n,
                   SatObs* lastSat, SatObs* const* further, uint8_t keepNegative);

// Azimuths (degrees clockwise from north, 0 to 360, on the geocentric sphere through the
// station), same stations. A satellite on the station's vertical gets azimuth 0.
void satAzimuths(const EpochRec* lastEpoch, const EpochRec* furtherEpochs, uint16_t n,
                 SatObs* lastSat, SatObs* const* further);
