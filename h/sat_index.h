// One index per satellite over all satellite systems, for the processor's per-satellite working
// arrays (locks, slips, pending marks, ambiguities), so that satellites of different systems
// with the same number never share state. Files, outputs and callers keep the numbers they see:
// this index is only ever used to address such arrays.
//
// Each system owns a block of 128 indexes: index = block * 128 + number, number 1 to 127.
// Index 0 means "no index" (unknown system or number out of range): drop it, write nothing.
#pragma once
#include <cstdint>

#include "h/gnss_codes.h"

constexpr int satIndexBlockSize = 128;
constexpr int satIndexCount = 4 * satIndexBlockSize;  // size of every array addressed by it

namespace sat_index_detail {
constexpr uint32_t blockSystems[4] = {satSystemGps, satSystemGlonass, satSystemGalileo,
                                      satSystemSim5};
}  // namespace sat_index_detail

// The index of satellite `number` of `system`; 0 when there is none.
constexpr int satIndexOf(uint32_t system, unsigned number) {
  if (number < 1 || number >= static_cast<unsigned>(satIndexBlockSize)) return 0;
  for (int block = 0; block < 4; ++block)
    if (sat_index_detail::blockSystems[block] == system)
      return block * satIndexBlockSize + static_cast<int>(number);
  return 0;
}

// The system and number an index stands for (index 1 to satIndexCount - 1, number not 0).
constexpr bool satIndexValid(int index) {
  return index > 0 && index < satIndexCount && index % satIndexBlockSize != 0;
}
constexpr uint32_t satIndexSystem(int index) {
  return sat_index_detail::blockSystems[(index / satIndexBlockSize) & 3];
}
constexpr unsigned satIndexNumber(int index) {
  return static_cast<unsigned>(index % satIndexBlockSize);
}
