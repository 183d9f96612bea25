/*
 * Reports diagnostics as unavailable and returns -2 whatever the arguments.
 */
#include "processor/diagnostics/diagnostics_driver.h"
#include "processor/front/unavailable.h"

int diagnosticsDriver(uint16_t, int, uint16_t, uint8_t) {
  reportUnavailable("Diagnostics");
  return -2;
}
