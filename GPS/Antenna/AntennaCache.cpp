/*
 * Keeps antenna objects in a bag indexed by antenna number. CacheGet creates the object on the
 * first request and later returns the same one, whatever else the new record holds; CacheRemove
 * empties the slot when the last reference goes.
 */
#include "GPS/Antenna/AntennaCache.h"

#define CACHE_CHECK(condition) ANT_CHECK(condition, "GPS/Antenna/AntennaCache")

CBag<CAntenna*> Cache(128);

namespace {

// The library's antenna numbers are 16-bit; a larger number would grow the cache without bound.
constexpr int kLargestNumber = 32767;

}  // namespace

CAntenna* CacheGet(const AntennaRecord* pRecord) {
  if (!pRecord || pRecord->number < 0 || pRecord->number > kLargestNumber) return nullptr;
  int n = pRecord->number;
  // Number 200 needs 201 slots; the new ones start as null, meaning no object.
  if (n >= Cache.size()) Cache.SetSize(n + 1, nullptr);
  if (!Cache[n]) Cache[n] = new CAntenna(*pRecord);
  CAntenna* pAnt = Cache[n];
  if (!CACHE_CHECK(pAnt)) return nullptr;
  pAnt->AddRef();
  return pAnt;
}

CAntenna* CacheFind(int nType) {
  if (!CACHE_CHECK(nType >= 0)) return nullptr;
  if (nType >= Cache.size() || !Cache[nType]) return nullptr;
  Cache[nType]->AddRef();
  return Cache[nType];
}

void CacheRemove(int nType) {
  if (!CACHE_CHECK(nType >= 0 && nType < Cache.size())) return;
  CACHE_CHECK(Cache[nType]);
  Cache[nType] = nullptr;
}
