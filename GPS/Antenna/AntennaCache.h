// The antenna cache: at most one live antenna object per antenna number, shared by every lookup.
// The cache holds no reference: an object stays in its slot while its count is above 0.
#pragma once
#include "GPS/Antenna/Antenna.h"
#include "bag.h"

extern CBag<CAntenna*> Cache;

CAntenna* CacheGet(const AntennaRecord* pRecord);  // one reference added; null for a bad number
CAntenna* CacheFind(int nType);                    // one reference added, or null
void CacheRemove(int nType);                       // by CAntenna::Release only
