// The ends of a walk over the epochs common to both stations.
#pragma once

// Sets stationEpoch1 and stationEpoch2 to the stations' first epochs and, when their times
// differ, steps the one behind until the times agree. 0 at a common epoch, 1 when there is none.
int firstCommonEpoch();

// Sets the cursors to the stations' last epochs and steps the later one back until the times
// agree. 0 at a common epoch, 1 when there is none.
int lastCommonEpoch();
