// The survey's observations: one doubly linked list of epoch records per station (station 1 the
// base, station 2 the rover), the walk over the epochs common to both stations, and their release.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int maxEpochSats = 44;  // satellite entries of one epoch record

// SatObs flags.
constexpr uint8_t obsL2Present = 0x01;
constexpr uint8_t obsL1Slip = 0x02;
constexpr uint8_t obsL2Slip = 0x04;
constexpr uint8_t obsCaSignalBit6 = 0x08;  // bit 0x40 of the L1 C/A signal flags (record 27)
constexpr uint8_t obsL1PhaseValid = 0x10;
constexpr uint8_t obsL2Valid = 0x20;
constexpr uint8_t obsL1CodeValid = 0x40;
constexpr uint8_t obsFromRecord27 = 0x80;

// SatObs code type.
constexpr uint8_t codeL1P = 0x01;
constexpr uint8_t codeL2P = 0x02;
constexpr uint8_t codeL2CrossCorrelation = 0x04;

// One satellite within an epoch. The fields that most passes over the epochs read come first,
// within the entry's first cache line or two.
struct SatObs {
  uint8_t tableIndex;  // ephemeris-table index: GPS PRN, GLONASS slot + 32, Galileo PRN
  uint8_t flags;
  uint8_t fixFlags;
  uint8_t codeType;
  uint16_t rawElevation;  // whole degrees as the record gives them
  uint16_t rawAzimuth;
  uint32_t system;      // 0 GPS, 2 GLONASS, 3 Galileo, 5 simulator only
  uint8_t prn;          // number as received (GLONASS slot)
  int8_t channel;       // GLONASS frequency channel k
  uint8_t satBlockFlags;
  uint8_t iode;
  uint8_t signalFlags[5];   // L1 C/A, L1 P, L2, L2C, L5
  uint8_t slipCounters[3];  // L1, L2, L5
  double elevation;     // degrees
  double satPos[3];     // at transmission, m; satPos[0] == 0 at station 2: no position
  double l1Code;        // pseudorange, m
  double l1Phase;       // cycles
  double l2Phase;
  double l2CodeOffset;  // L2 pseudorange minus L1 pseudorange, m
  double tropoDelay;    // m
  double azimuth;       // degrees
  double l1Snr;         // dB-Hz
  double doppler;       // Hz
  double spare17;       // sixth double of a record-17 satellite block
  double l2Snr;
  double af1;
  double satClock;
  uint32_t signalCodes[4];  // L1 (0 C/A, 1 P), L2 family (0 C/A, 1 P, 2 cross-corr.), L5, 4th
  uint32_t bands[4];
  double l5Snr;
  double l5Phase;
  double l5CodeOffset;
  double l2cSnr;
  double l2cPhase;
  double l2cCodeOffset;
  double l1PCode;
  double l1PPhase;
  double l1PSnr;
  double relativistic;  // -2 r.v / c^2, s
  double residuals[4];  // L1 phase, L1 code, L2 phase, L2 code
  int32_t wideLaneSlipCorrection;
  uint16_t iodc;
};

// The satellite entries of an epoch record, indexed 0 to maxEpochSats - 1. A record of the
// epoch store keeps in place only the entries it held when it was settled (see epochListOp);
// an entry past them is first used in a run the store adds to the record then, so entries never
// move and pointers to them stay valid while the record lives. A record made any other way
// (value-initialised, `EpochRec e{}`, or copied) holds all entries in place. Entries that were
// never written read as zero.
class SatSlots {
 public:
  SatSlots() = default;  // value-initialise: all entries zero, all in place
  SatSlots(const SatSlots& other);  // a record that holds all entries in place
  SatSlots& operator=(const SatSlots& other);

  SatObs& operator[](size_t i) { return i < inPlace() ? slots_[i] : spilled(i); }
  const SatObs& operator[](size_t i) const { return i < inPlace() ? slots_[i] : spilled(i); }

  size_t inPlace() const { return maxEpochSats - missing_; }

  // Reading all maxEpochSats entries in order (a record's entries past its satCount read as
  // zero). Written entries are reached by index, so that none is added unasked.
  class ConstIterator {
   public:
    ConstIterator(const SatSlots* slots, size_t i) : slots_(slots), i_(i) {}
    const SatObs& operator*() const { return (*slots_)[i_]; }
    ConstIterator& operator++() {
      ++i_;
      return *this;
    }
    bool operator!=(const ConstIterator& other) const { return i_ != other.i_; }

   private:
    const SatSlots* slots_;
    size_t i_;
  };
  ConstIterator begin() const { return {this, 0}; }
  ConstIterator end() const { return {this, maxEpochSats}; }

  // The index of one of these entries, as `entry - array` gives it for an array.
  friend ptrdiff_t operator-(const SatObs* entry, const SatSlots& slots) {
    const SatObs* first = slots.slots_;
    if (entry >= first && entry < first + slots.inPlace()) return entry - first;
    return static_cast<ptrdiff_t>(slots.inPlace()) + (entry - slots.spill_);
  }

 private:
  friend class EpochMemory;
  SatObs& spilled(size_t i);
  const SatObs& spilled(size_t i) const;

  SatObs* spill_;    // entries inPlace() .. maxEpochSats - 1; null until one is used
  uint8_t missing_;  // entries not in place
  SatObs slots_[maxEpochSats];  // a record of the store has room for inPlace() of them only
};

// One epoch of one station. The satellite entries come last: a record of the store is only as
// long as the entries it keeps in place.
struct EpochRec {
  double time;     // ms of GPS week
  double clock;    // receiver clock offset, ms
  uint8_t satCount;
  uint16_t week;
  uint8_t epochFlags;  // 0x04 half-cycle information present, 0x08 its sign
  uint8_t gloCount;
  uint8_t posType;     // 4 = a valid fix
  uint8_t posSatCount;
  uint8_t enabled;     // inside the active span
  double stationPos[3];  // ECEF, m
  double pdop;
  EpochRec* previous;
  EpochRec* next;
  SatSlots sats;
};

// List globals; null when no survey is loaded.
extern EpochRec* epochHead1;
extern EpochRec* epochHead2;
extern EpochRec* epochTail1;
extern EpochRec* epochTail2;
extern EpochRec* savedHead1;  // non-null: a narrowed span is in force
extern EpochRec* savedHead2;
extern EpochRec* savedTail1;
extern EpochRec* savedTail2;
extern EpochRec* stationEpoch1;  // the walk's cursors
extern EpochRec* stationEpoch2;

// List primitive. op 0: append a zeroed, enabled record after rec (the first record when rec is
// null; null without memory); 1 / -1: next / previous; -2 / -3: unlink and free rec, returning its
// former next / previous. Any other op, or a null rec where one is needed: null.
// The record appended last has room for all maxEpochSats entries in place; the next append
// settles it, keeping its first satCount entries in place (later ones spill, see SatSlots).
EpochRec* epochListOp(EpochRec* rec, int op);

// Zeroes a record as op 0 gives it, links kept, so that it is filled again.
void clearEpochRecord(EpochRec* rec);

int isEpochValid(const EpochRec* rec);  // non-null and enabled

// Steps both cursors to the next (previous) epoch whose times are equal at both stations:
// 0 when there is one, 1 at the end (start) of the data or of the active span.
int nextCommonEpoch();
int prevCommonEpoch();

// Restores the full span, frees both lists and clears every list global.
void freeEpochLists();

// used[satIndexOf(system, prn)] = 1 for each entry; used holds satIndexCount entries.
void markUsedSatellites(SatObs* const* entries, int n, uint32_t* used);

// Where the store's memory comes from; by default pages mapped from the system (the C heap where
// there are none), so that the memory goes back as soon as the store is empty. The store takes
// it in chunks, each as large as all it holds already (one record with all entries in place at
// the least, 8 MiB at the most); it zeroes each record as it is appended, so the allocator need
// not, and gives every chunk back when the last record is freed.
using EpochAllocFn = void* (*)(size_t size);
using EpochFreeFn = void (*)(void* p);
void setEpochAllocator(EpochAllocFn alloc, EpochFreeFn release);  // null, null: the default

struct EpochStoreUse {
  size_t records;  // records appended and not yet freed
  size_t bytes;    // memory held in chunks
};
EpochStoreUse epochStoreUse();
