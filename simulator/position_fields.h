// The fields of a receiver position record in the order the record files (record 11) and the
// receiver-protocol position packets both carry them.
#pragma once
#include <algorithm>
#include <cstdint>

#include "processor/survey/station_records.h"

// Out writes fields: f64, u32, u8 and bytes, in its own byte order.
template <class Out>
void putPositionFields(Out& out, const BasePosRec& p) {
  const uint8_t n = std::min<uint8_t>(p.satCount, basePosListSize);
  for (double v : {p.latitude, p.longitude, p.height, p.value4, p.value5, p.quality, p.value7,
                   p.value8, p.value9})
    out.f64(v);
  out.u32(p.time);
  out.u8(p.posType);
  out.u8(n);
  out.bytes(p.satList1, n);
  out.bytes(p.satList2, n);
}
