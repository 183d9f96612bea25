// Handlers of the raw-file loader: expanded records 17 and 27 become epoch records, records 11,
// 15, 21 and 28 go to the station records and ephemeris tables.
#pragma once
#include <cstdint>

#include "h/sat_index.h"
#include "processor/survey/epoch_store.h"
#include "processor/survey/load_window.h"
#include "processor/survey/station_records.h"
#include "rawdata/unpacked_records.h"

// Signals whose slip marks decimation carries from a dropped epoch to the next kept one.
enum RawCarryKind {
  carryL1Ca,
  carryL1P,
  carryL2,  // L2 C/A-code and civil codes
  carryL2P,
  carryL5,
  carryType3,
  carryType4,
  rawCarryKinds
};

constexpr int rawMaxSatIndex = 120;  // satellite number, GLONASS slot + 32

// State of one station's load. Per-satellite arrays are keyed by satIndexOf, so satellites of
// different systems with the same number never share it.
struct RawLoadState {
  LoadOptions options;
  int windowStart = 0;  // the load window placed by adjustLoadWindow
  int windowEnd = 0;
  StationDataTypes* types = nullptr;
  uint16_t station = 0;
  uint32_t lastSeen[satIndexCount] = {};  // ms, 32-bit as the gap test wraps
  uint8_t lastLock[satIndexCount] = {};   // last lock byte of the L1 C/A signal
  uint8_t carry[satIndexCount][rawCarryKinds] = {};
};

// True when decimation keeps the epoch at t (ms, week offset applied) and it lies in the window.
bool rawEpochAccepted(const RawLoadState& state, int64_t t);

// Fill the epoch record from an observation record at time t (ms, week offset applied): 1 when
// the epoch is accepted, 0 when it is not (the epoch record is then left untouched), or -14 for
// a record 27 with a satellite index above 120, found before any table is touched. Slip marks
// change in the record. The records hold at most 24 and 32 satellites, so an epoch never
// overflows its 44 entries.
int rawRec17ToEpoch(urec17_t& rec, EpochRec& epoch, RawLoadState& state, int64_t t);
int rawRec27ToEpoch(urec27_t& rec, EpochRec& epoch, RawLoadState& state, int64_t t);

// Screens the satellites of an accepted epoch: what cannot have been measured leaves it (or
// loses its L2 part), is counted for the station, and the satellite's next observation is
// marked slipped.
void screenRawEpoch(EpochRec& epoch, RawLoadState& state);

// Position at its own time t (ms): kept when accepted and preferred over the stored one.
void storeRawBasePos(const urec11_t& rec, const RawLoadState& state, uint32_t t);
void storeRawIonoUtc(const urec15_t& rec, uint16_t station);
// Ephemerides of station 2, or of station 1 in scenario mode (where station 2's records 21
// become synthetic Galileo ephemerides). A satellite outside its table is dropped.
void storeRawGpsEph(const urec21_t& rec, uint16_t station, bool scenario);
void storeRawRec28Eph(const urec28_t& rec, uint16_t station, bool scenario);
