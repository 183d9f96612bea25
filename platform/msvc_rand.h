// The 15-bit pseudo-random generator the system's probabilities are written for
// (x = x*214013 + 2531011, result (x >> 16) & 0x7FFF). Seed 1 is the start state.
#pragma once
#include <cstdint>

constexpr int msvcRandMax = 0x7FFF;
void msvcSrand(uint32_t seed);
int msvcRand();
