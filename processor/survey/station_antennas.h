// The stations' antenna objects and the phase-centre model.
#pragma once

// Selects the "NGS" phase-centre model.
void selectNgsPhaseModel();
