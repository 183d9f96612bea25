/*
 * Defines newEph at namespace scope, so its constructor runs without a call.
 */
#include "processor/front/ephemeris_object.h"

cNewEphDll newEph(eOrbitBroadcastGlonass, 200);
