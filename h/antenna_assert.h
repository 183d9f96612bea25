// Invariant checks of the antenna model. A violation is reported the standard way (expression,
// source file, line) and the code goes on: the library must never end the host process.
#pragma once
#include "platform/console.h"

inline void reportAssertion(const char* expression, const char* file, int line) {
  consolePrintf("Assertion failed: %s, file %s, line %d\n", expression, file, line);
}

// Evaluates to the condition, so a caller can step around what the violation would break.
#define ANT_CHECK(condition, file) \
  ((condition) ? true : (reportAssertion(#condition, file, __LINE__), false))
