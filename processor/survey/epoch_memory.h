// The memory behind the epoch records: records laid one after another in chunks, each as long as
// the satellite entries it keeps in place. The record appended last (the open one) has room for
// all entries; the next append settles it at its satellite count. Entries used past a settled
// record's room go to one spill run per record, taken from the chunks as well.
#pragma once
#include <cstddef>

#include "processor/survey/epoch_store.h"

class EpochMemory {
 public:
  // A zeroed, enabled record linked after rec; null without memory.
  static EpochRec* append(EpochRec* rec);
  // The record is freed: once no record is left, every chunk goes back.
  static void release(EpochRec* rec);
  static void clear(EpochRec* rec);
  // Zeroed entries for a settled record's spill run; throws std::bad_alloc without memory.
  static SatObs* spillRun(size_t entries);
  static void setAllocator(EpochAllocFn alloc, EpochFreeFn release);
  static EpochStoreUse use();

 private:
  static size_t recordBytes(size_t inPlace);  // a record keeping inPlace entries in place
  static void settleOpen();
  static char* take(size_t bytes);
  static bool reserve(size_t bytes);  // room for bytes at the top, its pages faulted in
  static bool addChunk(size_t bytes);  // a new chunk with room for bytes
  static void releaseAll();
};
