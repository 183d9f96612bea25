/*
 * Reports the simulation generator as unavailable and gives -1, using no argument.
 */
#include "processor/front/unavailable.h"
#include "simulator/simulator_run.h"

int16_t runSimGenerator(SimPosition*, SimControl*, SimStation*, SimCounts*) {
  reportUnavailable("The simulation generator");
  return -1;
}
