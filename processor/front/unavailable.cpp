/*
 * Formats the caller's capability name into a fixed notice on the console.
 */
#include "processor/front/unavailable.h"

#include "platform/console.h"

void reportUnavailable(const char* capability) {
  consolePrintf("%s is not available in this build yet\n", capability);
}
