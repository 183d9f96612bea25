/*
 * Advances one shared 32-bit state modulo 2^32; seed 1 steps to 2745024 and returns 41.
 */
#include "platform/msvc_rand.h"

#include <atomic>

namespace {
std::atomic<uint32_t> state{1};
}

void msvcSrand(uint32_t seed) { state = seed; }

int msvcRand() {
  uint32_t next = state.load() * 214013u + 2531011u;
  state = next;
  return static_cast<int>((next >> 16) & 0x7FFF);
}
