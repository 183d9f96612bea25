/*
 * Collects the antennas of one naming list when constructed and then walks them by index. Each
 * entry holds a reference from CacheGet, so the objects stay alive until the iterator is
 * destroyed.
 */
#include "GPS/Antenna/AntennaIter.h"

#include <cstdio>

#include "GPS/Antenna/AntennaCache.h"

#define ITER_CHECK(condition) ANT_CHECK(condition, "GPS/Antenna/AntennaIter")

CAntIter::CAntIter(const char* listName) : m_AntList(8), m_nCurrent(0) {
  std::snprintf(m_szList, sizeof m_szList, "%s", listName ? listName : "");
  Fill();
  Reset();
}

CAntIter::~CAntIter() {
  for (int i = 0; i < m_AntList.GetCount(); ++i) {
    if (ITER_CHECK(m_AntList[i])) m_AntList[i]->Release();
    m_AntList[i] = nullptr;
  }
}

void CAntIter::Fill() {
  int16_t position = 0;
  AntennaRecord record;
  const char* list = m_szList[0] ? m_szList : nullptr;
  // The position variable carries the enumeration from one call to the next; records that CacheGet
  // refuses are skipped.
  while (AntEnumAntennas(list, &position, &record) == 0) {
    CAntenna* antenna = CacheGet(&record);
    if (antenna) m_AntList.Append(antenna);
  }
}

int CAntIter::Query(void*) {
  ITER_CHECK(0);
  return 0;
}

int CAntIter::Release() {
  delete this;
  return 0;
}

IXAntenna* CAntIter::Current() {
  return m_nCurrent < m_AntList.GetCount() ? m_AntList[m_nCurrent] : nullptr;
}

void CAntIter::Next() {
  if (m_nCurrent < m_AntList.GetCount()) ++m_nCurrent;
}

void CAntIter::Reset() { m_nCurrent = 0; }
