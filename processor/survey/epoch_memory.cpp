// Chunks of epoch records: a bump allocator whose last record stays open until the next append.
#include "processor/survey/epoch_memory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#if (defined(__unix__) || defined(__APPLE__)) && !defined(__SANITIZE_ADDRESS__)
#include <sys/mman.h>
#define TESSIO_MAPPED_CHUNKS 1
#endif

namespace {

struct Chunk {
  Chunk* older;
  size_t bytes;
  EpochFreeFn release;  // the allocator's own, should it change while the chunk lives; null: mapped
};

constexpr size_t maxChunkBytes = size_t(8) << 20;

// Without an allocator of the host's, chunks are mapped from the system, so that a freed survey's
// memory goes back at once (the C heap may keep it); under AddressSanitizer, and where there is
// no mapping, they come from the C heap.
EpochAllocFn allocChunk = nullptr;
EpochFreeFn freeChunk = nullptr;

#ifdef TESSIO_MAPPED_CHUNKS
#ifdef MADV_POPULATE_WRITE
// Records fill a mapped chunk from its start; its pages are faulted in ahead of them in steps of
// this many bytes, one call each, rather than one fault per page.
constexpr size_t faultStep = size_t(1) << 20;
#endif

void* mapChunk(size_t size) {
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}
void unmapChunk(Chunk* chunk) { munmap(chunk, chunk->bytes); }
#else
void* mapChunk(size_t size) { return std::malloc(size); }
void unmapChunk(Chunk* chunk) { std::free(chunk); }
#endif

Chunk* newest = nullptr;
char* top = nullptr;    // first free byte of the newest chunk
char* limit = nullptr;  // its end
EpochRec* open = nullptr;
size_t held = 0;
size_t records = 0;
char* faulted = nullptr;  // the newest chunk's pages are in up to here

// Faults in the newest chunk's pages up to end (a mapped chunk's, where the system can).
void faultIn(char* end) {
  if (end <= faulted) return;
#if defined(TESSIO_MAPPED_CHUNKS) && defined(MADV_POPULATE_WRITE)
  char* start = reinterpret_cast<char*>(newest);
  const size_t reach = (static_cast<size_t>(end - start) + faultStep - 1) / faultStep * faultStep;
  char* to = start + std::min(reach, newest->bytes);
  if (madvise(faulted, static_cast<size_t>(to - faulted), MADV_POPULATE_WRITE) == 0) {
    faulted = to;
    return;
  }
#endif
  faulted = limit;  // the pages fault in one by one
}

bool neverWritten(const SatObs& entry) {
  static const SatObs zero{};
  return std::memcmp(&entry, &zero, sizeof zero) == 0;
}

}  // namespace

size_t EpochMemory::recordBytes(size_t inPlace) {
  static_assert(alignof(EpochRec) <= alignof(Chunk) && sizeof(Chunk) % alignof(EpochRec) == 0);
  static_assert(sizeof(SatObs) % alignof(EpochRec) == 0);
  return offsetof(EpochRec, sats) + offsetof(SatSlots, slots_) + inPlace * sizeof(SatObs);
}

void EpochMemory::settleOpen() {
  if (!open) return;
  const size_t kept = std::min<size_t>(open->satCount, maxEpochSats);
  open->sats.missing_ = static_cast<uint8_t>(maxEpochSats - kept);
  top = reinterpret_cast<char*>(open) + recordBytes(kept);
  open = nullptr;
}

bool EpochMemory::reserve(size_t bytes) {
  if (!top || static_cast<size_t>(limit - top) < bytes) {
    if (!addChunk(bytes)) return false;
  }
  faultIn(top + bytes);
  return true;
}

bool EpochMemory::addChunk(size_t bytes) {
  const size_t least = sizeof(Chunk) + std::max(bytes, recordBytes(maxEpochSats));
  const size_t size = std::max(least, std::min(held, maxChunkBytes));
  void* memory = allocChunk ? allocChunk(size) : mapChunk(size);
  if (!memory) return false;
  Chunk* chunk = static_cast<Chunk*>(memory);
  *chunk = Chunk{newest, size, freeChunk};
  newest = chunk;
  held += size;
  top = static_cast<char*>(memory) + sizeof(Chunk);
  limit = static_cast<char*>(memory) + size;
  // A chunk of the host's allocator is its own business.
  faulted = allocChunk ? limit : static_cast<char*>(memory);
  return true;
}

char* EpochMemory::take(size_t bytes) {
  settleOpen();
  if (!reserve(bytes)) return nullptr;
  char* at = top;
  top += bytes;
  return at;
}

EpochRec* EpochMemory::append(EpochRec* rec) {
  settleOpen();
  const size_t bytes = recordBytes(maxEpochSats);
  if (!reserve(bytes)) return nullptr;
  // The top stays where it is: settling the record moves it past what the record keeps.
  EpochRec* added = new (top) EpochRec;
  std::memset(static_cast<void*>(added), 0, bytes);
  added->previous = rec;
  added->enabled = 1;
  if (rec) rec->next = added;
  open = added;
  ++records;
  return added;
}

void EpochMemory::release(EpochRec* rec) {
  if (rec == open) open = nullptr;  // the top is still its start: the next record reuses it
  if (records > 0 && --records == 0) releaseAll();
}

void EpochMemory::releaseAll() {
  while (newest) {
    Chunk* older = newest->older;
    if (newest->release) newest->release(newest);
    else unmapChunk(newest);
    newest = older;
  }
  top = limit = faulted = nullptr;
  open = nullptr;
  held = 0;
}

void EpochMemory::clear(EpochRec* rec) {
  EpochRec* previous = rec->previous;
  EpochRec* next = rec->next;
  const uint8_t missing = rec->sats.missing_;
  SatObs* spill = rec->sats.spill_;
  std::memset(static_cast<void*>(rec), 0, recordBytes(maxEpochSats - missing));
  if (spill) std::memset(static_cast<void*>(spill), 0, missing * sizeof(SatObs));
  rec->sats.missing_ = missing;
  rec->sats.spill_ = spill;
  rec->previous = previous;
  rec->next = next;
  rec->enabled = 1;
}

SatObs* EpochMemory::spillRun(size_t entries) {
  const size_t bytes = entries * sizeof(SatObs);
  char* at = take(bytes);
  if (!at) throw std::bad_alloc();
  std::memset(at, 0, bytes);
  return reinterpret_cast<SatObs*>(at);
}

void EpochMemory::setAllocator(EpochAllocFn alloc, EpochFreeFn release) {
  allocChunk = alloc;
  freeChunk = alloc ? (release ? release : std::free) : nullptr;
}

EpochStoreUse EpochMemory::use() { return {records, held}; }

SatSlots::SatSlots(const SatSlots& other) : spill_(nullptr), missing_(0) {
  for (size_t i = 0; i < maxEpochSats; ++i) slots_[i] = other[i];
}

SatSlots& SatSlots::operator=(const SatSlots& other) {
  if (this == &other) return *this;
  for (size_t i = 0; i < maxEpochSats; ++i) {
    const SatObs& entry = other[i];
    if (i < inPlace() || spill_ || !neverWritten(entry)) (*this)[i] = entry;
  }
  return *this;
}

SatObs& SatSlots::spilled(size_t i) {
  if (!spill_) spill_ = EpochMemory::spillRun(missing_);
  return spill_[i - inPlace()];
}

const SatObs& SatSlots::spilled(size_t i) const {
  static const SatObs never{};
  return spill_ ? spill_[i - inPlace()] : never;
}
