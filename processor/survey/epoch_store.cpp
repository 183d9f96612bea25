// Epoch lists of the two stations.
#include "processor/survey/epoch_store.h"

#include "h/sat_index.h"
#include "processor/survey/epoch_memory.h"

EpochRec* epochHead1 = nullptr;
EpochRec* epochHead2 = nullptr;
EpochRec* epochTail1 = nullptr;
EpochRec* epochTail2 = nullptr;
EpochRec* savedHead1 = nullptr;
EpochRec* savedHead2 = nullptr;
EpochRec* savedTail1 = nullptr;
EpochRec* savedTail2 = nullptr;
EpochRec* stationEpoch1 = nullptr;
EpochRec* stationEpoch2 = nullptr;

namespace {

// The list's head and tail globals are left as they are, so a caller that removes an end record
// sets them itself.
void unlinkEpoch(EpochRec* rec) {
  if (rec->previous) rec->previous->next = rec->next;
  if (rec->next) rec->next->previous = rec->previous;
  EpochMemory::release(rec);
}

void freeList(EpochRec*& head) {
  while (head) head = epochListOp(head, -2);
}

// One step of a walk: the stepped cursor, or null when it left the valid records.
bool stepCursor(EpochRec*& cursor, int op) {
  // The cursor moves even when the step fails, so it is then null or on a disabled record.
  cursor = epochListOp(cursor, op);
  return isEpochValid(cursor);
}

int walkCommon(int op) {
  // Both cursors step before either result is tested, so they leave the epoch they shared
  // together.
  bool ok1 = stepCursor(stationEpoch1, op);
  bool ok2 = stepCursor(stationEpoch2, op);
  if (!ok1 || !ok2) return 1;
  // The cursor that lags in the walk's direction catches up: going forward from 1000 and 3000, the
  // first steps until it reaches or passes 3000, then the other follows if needed.
  while (stationEpoch1->time != stationEpoch2->time) {
    bool firstBehind = op > 0 ? stationEpoch1->time < stationEpoch2->time
                              : stationEpoch1->time > stationEpoch2->time;
    if (!stepCursor(firstBehind ? stationEpoch1 : stationEpoch2, op)) return 1;
  }
  return 0;
}

}  // namespace

EpochRec* epochListOp(EpochRec* rec, int op) {
  if (op == 0) return EpochMemory::append(rec);
  if (!rec) return nullptr;
  // Both links are read first, because releasing the last record gives its chunk back.
  EpochRec* next = rec->next;
  EpochRec* previous = rec->previous;
  switch (op) {
    case 1:
      return next;
    case -1:
      return previous;
    case -2:
      unlinkEpoch(rec);
      return next;
    case -3:
      unlinkEpoch(rec);
      return previous;
    default:
      return nullptr;
  }
}

int isEpochValid(const EpochRec* rec) { return rec && rec->enabled ? 1 : 0; }

int nextCommonEpoch() { return walkCommon(1); }

int prevCommonEpoch() { return walkCommon(-1); }

void freeEpochLists() {
  // Under a narrowed span the heads may lie inside the lists, and freeing from there would leave
  // the earlier records behind. The tails need no restoring, since freeList runs until null.
  if (savedHead1) {
    epochHead1 = savedHead1;
    if (savedHead2) epochHead2 = savedHead2;
  }
  freeList(epochHead1);
  freeList(epochHead2);
  epochTail1 = epochTail2 = nullptr;
  savedHead1 = savedHead2 = savedTail1 = savedTail2 = nullptr;
  stationEpoch1 = stationEpoch2 = nullptr;
}

void markUsedSatellites(SatObs* const* entries, int n, uint32_t* used) {
  for (int i = 0; i < n; ++i) {
    // Index 0 means the satellite has no place in the table, so used[0] is never set here.
    int index = satIndexOf(entries[i]->system, entries[i]->prn);
    if (index) used[index] = 1;
  }
}

void clearEpochRecord(EpochRec* rec) { EpochMemory::clear(rec); }

void setEpochAllocator(EpochAllocFn alloc, EpochFreeFn release) {
  EpochMemory::setAllocator(alloc, release);
}

EpochStoreUse epochStoreUse() { return EpochMemory::use(); }
