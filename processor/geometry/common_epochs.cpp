/*
 * Finds the first or last epoch time that both stations have, by a merge of two lists in time
 * order that moves the global cursors.
 */
#include "processor/geometry/common_epochs.h"

#include "processor/survey/epoch_store.h"

int firstCommonEpoch() {
  stationEpoch1 = epochHead1;
  stationEpoch2 = epochHead2;
  while (isEpochValid(stationEpoch1) && isEpochValid(stationEpoch2)) {
    if (stationEpoch1->time == stationEpoch2->time) return 0;
    // A reference to the global cursor itself, so the step moves it. Example: times 1, 3 against
    // 2, 3 meet at 3.
    EpochRec*& behind = stationEpoch1->time < stationEpoch2->time ? stationEpoch1 : stationEpoch2;
    behind = behind->next;
  }
  return 1;
}

int lastCommonEpoch() {
  stationEpoch1 = epochTail1;
  stationEpoch2 = epochTail2;
  while (isEpochValid(stationEpoch1) && isEpochValid(stationEpoch2)) {
    if (stationEpoch1->time == stationEpoch2->time) return 0;
    EpochRec*& later = stationEpoch1->time > stationEpoch2->time ? stationEpoch1 : stationEpoch2;
    later = later->previous;
  }
  return 1;
}
