#include "processor/survey/station_antennas.h"

// No antenna model in this build yet: there is no model to select.
void selectNgsPhaseModel() {}
