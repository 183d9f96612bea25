/*
 * Defines the shared scenario state, empty until a call fills it.
 */
#include "processor/front/scenario_copies.h"

SimPosition* simPosition = nullptr;
SimControl* simControl = nullptr;
SimStation* simStation = nullptr;
SimCounts simCounts = {};
uint8_t simThreadRunning = 0;
char scenarioShapeRefusal[scenarioShapeRefusalSize] = {};
