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

// One satellite within an epoch.
struct SatObs {
  uint8_t tableIndex;  // ephemeris-table index: GPS PRN, GLONASS slot + 32, Galileo PRN
  uint8_t flags;
  uint8_t fixFlags;
  uint8_t codeType;
  uint16_t rawElevation;  // whole degrees as the record gives them
  uint16_t rawAzimuth;
  double l1Snr;         // dB-Hz
  double l1Code;        // pseudorange, m
  double l1Phase;       // cycles
  double doppler;       // Hz
  double spare17;       // sixth double of a record-17 satellite block
  double l2Snr;
  double l2Phase;
  double l2CodeOffset;  // L2 pseudorange minus L1 pseudorange, m
  double tropoDelay;    // m
  double elevation;     // degrees
  uint8_t iode;
  double satPos[3];     // at transmission, m; satPos[0] == 0 at station 2: no position
  double af1;
  double satClock;
  uint8_t satBlockFlags;
  uint32_t system;      // 0 GPS, 2 GLONASS, 3 Galileo, 5 simulator only
  uint8_t prn;          // number as received (GLONASS slot)
  int8_t channel;       // GLONASS frequency channel k
  uint8_t signalFlags[5];   // L1 C/A, L1 P, L2, L2C, L5
  uint32_t signalCodes[4];  // L1 (0 C/A, 1 P), L2 family (0 C/A, 1 P, 2 cross-corr.), L5, 4th
  uint32_t bands[4];
  uint8_t slipCounters[3];  // L1, L2, L5
  double l5Snr;
  double l5Phase;
  double l5CodeOffset;
  double l2cSnr;
  double l2cPhase;
  double l2cCodeOffset;
  double l1PCode;
  double l1PPhase;
  double l1PSnr;
  double azimuth;       // degrees
  double relativistic;  // -2 r.v / c^2, s
  double residuals[4];  // L1 phase, L1 code, L2 phase, L2 code
  int32_t wideLaneSlipCorrection;
  uint16_t iodc;
};

// One epoch of one station.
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
  SatObs sats[maxEpochSats];
  double stationPos[3];  // ECEF, m
  double pdop;
  EpochRec* previous;
  EpochRec* next;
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
EpochRec* epochListOp(EpochRec* rec, int op);

int isEpochValid(const EpochRec* rec);  // non-null and enabled

// Steps both cursors to the next (previous) epoch whose times are equal at both stations:
// 0 when there is one, 1 at the end (start) of the data or of the active span.
int nextCommonEpoch();
int prevCommonEpoch();

// Restores the full span, frees both lists and clears every list global.
void freeEpochLists();

// used[satIndexOf(system, prn)] = 1 for each entry; used holds satIndexCount entries.
void markUsedSatellites(SatObs* const* entries, int n, uint32_t* used);

// Where epoch records come from; the default is the C heap. Records are zero-filled by
// epochListOp, so the allocator need not clear them.
using EpochAllocFn = void* (*)(size_t size);
using EpochFreeFn = void (*)(void* p);
void setEpochAllocator(EpochAllocFn alloc, EpochFreeFn release);  // null, null: the default
