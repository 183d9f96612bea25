// The GLONASS ephemeris handed to the GLONASS ephemeris library, built from a stored record.
#pragma once
#include "platform/glonass_ephemeris.h"
#include "processor/survey/station_records.h"

// Field by field: slot, words, day number, tb, frame time, the 14 doubles' state, clock terms
// and flags in their places; every other byte 0.
cGlonassEphData glonassEphDataFrom(const GloEphRec& rec);

// Hands GPS - UTC of a station's UTC record (its twelfth value, whole seconds) to the library
// when the record is present and the value is a plausible leap-second count (0 to 100 s).
void applyUtcRecordToGlonass(cNewEphDll& lib, const IonoUtcRec& rec);
