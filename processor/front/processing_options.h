// Processing options chosen in the options menu; they persist from call to call.
#pragma once

extern int laneMode;     // 0 L1, 1 L2, 2 wide lane; the batch also sets 4 L5 and 5 L2C
extern int ambMethod;    // 0 three observables L1, 1 three observables L2, 2 four L1/L2
extern int searchWidth;  // ambiguity search half-width in lanes, 1 to 3
extern int surveyKind;   // 0 kinematic, 1 static
