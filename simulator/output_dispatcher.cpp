#include "simulator/output_dispatcher.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/file_registry.h"
#include "processor/front/unavailable.h"
#include "processor/survey/station_records.h"
#include "simulator/raw_output.h"
#include "simulator/record_file_writers.h"
#include "simulator/scenario.h"
#include "simulator/signal_plan.h"

namespace {

constexpr int modeNone = 0, modeRecordFile = 1, modeText = 4;

FILE* simOutFiles[simOutputStations];
uint32_t simRecordCounts[simOutputStations];
// Per satellite index (1 to 120) and station: the satellite's current ephemeris is still to be
// written for the station.
uint8_t simEphSendFlags[simLastSatelliteIndex + 1][simOutputStations];

bool modeServed(int mode) {
  return mode == modeNone || mode == modeRecordFile || mode == modeText || isRawOutputMode(mode);
}

bool hasStream(const ScenarioStation& station) {
  return !std::isnan(station.streamPort) && std::trunc(station.streamPort) >= 0;
}

// A mode or stream this build does not serve: one line, and true.
bool refusedOutput(const SimStation* stations, uint16_t n, int mode) {
  char what[96];
  if (!modeServed(mode)) {
    const char* kind = mode == 2 || mode == 3 ? "receiver-protocol packets" : "raw receiver data";
    std::snprintf(what, sizeof what, "Simulator output mode %d (%s)", mode, kind);
    reportUnavailable(what);
    return true;
  }
  for (uint16_t s = 0; s < n; ++s) {
    ScenarioStation station = readScenarioStation(stations[s]);
    if (!hasStream(station)) continue;
    std::snprintf(what, sizeof what, "The stream of simulated station %d (port %.0f)", s + 1,
                  std::trunc(station.streamPort) + 0.0);
    reportUnavailable(what);
    return true;
  }
  return false;
}

uint16_t closeOutputs(uint32_t** counters);

uint16_t openOutputs(const SimStation* stations, uint16_t n, int mode) {
  if (n > simOutputStations || refusedOutput(stations, n, mode)) return simOutputFailed;
  closeOutputs(nullptr);  // files a cycle left open
  std::memset(simRecordCounts, 0, sizeof simRecordCounts);
  std::memset(simEphSendFlags, 0, sizeof simEphSendFlags);
  for (uint16_t s = 0; s < n; ++s) {
    const char* name = readScenarioStation(stations[s]).outputFileName;
    if (mode == modeNone || !name || !*name) continue;
    if (!openTrackedFile(name, "wb", &simOutFiles[s])) return simOutputFailed;
    if (isRawOutputMode(mode) && !rawOutputOpen(s, name, simOutFiles[s], mode)) return simOutputFailed;
  }
  return 0;
}

// The ephemeris-table state of one satellite, whatever its table.
struct EphemerisEntry {
  uint8_t* isNew;
  const EphRec* record;  // the record in use; null for GLONASS or when none is stored
  const GloEphRec* glonass = nullptr;  // the GLONASS record in use, when one is stored
};

const GloEphRec* gloRecordOf(uint8_t slot) {
  if (slot >= gloEphEntries) return nullptr;
  const GloEphEntry& entry = gloEphTable[slot];
  return entry.current < entry.count ? &entry.eph[entry.current] : nullptr;
}

EphemerisEntry entryOf(uint32_t system, uint8_t number) {
  auto gpsForm = [](auto& entry) {
    const EphRec* r = entry.current < entry.count ? &entry.eph[entry.current] : nullptr;
    return EphemerisEntry{&entry.isNew, r};
  };
  if (system == satSystemGlonass) return {&gloEphTable[number].isNew, nullptr, gloRecordOf(number)};
  if (system == satSystemGalileo) return gpsForm(galEphTable[number]);
  return gpsForm(gpsEphTable[number]);
}

// Writes the station's due ephemerides of the epoch's satellites; a satellite whose ephemeris
// changed becomes due for every station.
void writeEphemerides(const EpochRec& epoch, uint16_t s, int mode) {
  for (int k = 0; k < epoch.satCount && k < maxEpochSats; ++k) {
    const SatObs& sat = epoch.sats[k];
    uint16_t row = simSatelliteIndex(sat.system, sat.prn);
    if (row == 0) continue;
    EphemerisEntry entry = entryOf(sat.system, sat.prn);
    if (*entry.isNew) {
      std::memset(simEphSendFlags[row], 1, sizeof simEphSendFlags[row]);
      *entry.isNew = 0;
    }
    if (!simEphSendFlags[row][s]) continue;
    if (mode == modeRecordFile && entry.record) writeTRecord21(entry.record, simOutFiles[s]);
    if (isRawOutputMode(mode) && entry.record) rawOutputEphemeris(s, entry.record);
    if (isRawOutputMode(mode) && entry.glonass) rawOutputGlonass(s, entry.glonass);
    simEphSendFlags[row][s] = 0;
  }
}

void writeRecord(const void* record, int type, uint16_t s, int mode, uint8_t noBroadcastEphemeris) {
  FILE* file = simOutFiles[s];
  switch (type) {
    case simEpochRecord: {
      const EpochRec& epoch = *static_cast<const EpochRec*>(record);
      if (!noBroadcastEphemeris) writeEphemerides(epoch, s, mode);
      if (mode == modeRecordFile) writeTRecord17(&epoch, file);
      if (mode == modeText) writeTextEpoch(&epoch, file);
      if (isRawOutputMode(mode)) rawOutputEpoch(s, &epoch);
      return;
    }
    case simPositionRecord:
      if (mode == modeRecordFile) writeTRecord11(static_cast<const BasePosRec*>(record), file);
      if (isRawOutputMode(mode)) rawOutputPosition(s, static_cast<const BasePosRec*>(record));
      return;
    case simIonoUtcRecord:
      if (mode == modeRecordFile) writeTRecord15(static_cast<const IonoUtcRec*>(record), file);
      if (isRawOutputMode(mode)) rawOutputIonoUtc(s, static_cast<const IonoUtcRec*>(record));
      return;
    case simIdentityRecord:
      if (isRawOutputMode(mode) && file) rawOutputIdentity(s);
      return;
    case simTimeRecord:
      if (mode == modeText) writeRecord1Stub(record, file);
      return;
    default:
      return;
  }
}

uint16_t writeRecords(const void* const* records, uint16_t n, int type, int mode,
                      uint8_t noBroadcastEphemeris) {
  if (!modeServed(mode)) return simOutputFailed;
  for (uint16_t s = 0; s < n && s < simOutputStations; ++s) {
    if (!records[s]) continue;
    writeRecord(records[s], type, s, mode, noBroadcastEphemeris);
    ++simRecordCounts[s];
  }
  return 0;
}

// Closes every station's file, also after one that fails to close.
uint16_t closeOutputs(uint32_t** counters) {
  uint16_t result = 0;
  for (uint16_t s = 0; s < simOutputStations; ++s) {
    FILE*& file = simOutFiles[s];
    if (file && !rawOutputFinish(s, file)) result = simOutputFailed;
    if (file && closeTrackedFile(file) != 0) result = simOutputFailed;
  }
  rawOutputAbandon();
  if (counters) *counters = simRecordCounts;
  return result;
}

}  // namespace

uint16_t writeSimOutput(const void* const* records, uint16_t n, int type,
                        const SimStation* stations, uint32_t** counters, int mode,
                        uint8_t noBroadcastEphemeris) {
  if (stations) return openOutputs(stations, n, mode);
  if (records) return writeRecords(records, n, type, mode, noBroadcastEphemeris);
  return closeOutputs(counters);
}
