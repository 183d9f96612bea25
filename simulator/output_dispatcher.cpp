#include "simulator/output_dispatcher.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "h/gnss_codes.h"
#include "h/gnss_constants.h"
#include "platform/console.h"
#include "platform/file_registry.h"
#include "processor/front/unavailable.h"
#include "processor/survey/station_records.h"
#include "simulator/raw_output.h"
#include "simulator/receiver_packets.h"
#include "simulator/record_file_writers.h"
#include "simulator/scenario.h"
#include "simulator/signal_plan.h"
#include "simulator/stream_server.h"

namespace {

constexpr int modeNone = 0, modeRecordFile = 1, modeEpochPackets = 2, modeSignalPackets = 3,
              modeText = 4;
constexpr double resendEveryMs = 30000.0;

FILE* simOutFiles[simOutputStations];
StreamServer* simStreamServers[simOutputStations];
uint32_t simRecordCounts[simOutputStations];
uint8_t simReplyNumbers[simOutputStations];
// Per satellite index (1 to 120) and station: the satellite's current ephemeris is still to be
// written for the station.
uint8_t simEphSendFlags[simLastSatelliteIndex + 1][simOutputStations];
double simEphResendTime;  // epoch time (ms) of the last re-send of every ephemeris

bool modeServed(int mode) { return (mode >= modeNone && mode <= modeText) || isRawOutputMode(mode); }
bool packetFileMode(int mode) { return mode == modeEpochPackets || mode == modeSignalPackets; }

// The port as listenOn takes it; every value above 65535 stays one that it refuses.
uint32_t portOf(const ScenarioStation& station) {
  const double port = std::trunc(station.streamPort);
  return port > 65535.0 ? 65536u : static_cast<uint32_t>(port);
}

// A mode this build does not serve: one line, and true.
bool refusedOutput(int mode) {
  if (modeServed(mode)) return false;
  char what[96];
  std::snprintf(what, sizeof what, "Simulator output mode %d", mode);
  reportUnavailable(what);
  return true;
}

// The station's stream server; a port that cannot be listened on leaves a server without
// clients, and the run goes on. False when no server can be made.
bool openStream(const ScenarioStation& station, uint16_t s) {
  if (!simStationStreams(station)) return true;
  simStreamServers[s] = new (std::nothrow) StreamServer();
  if (!simStreamServers[s]) return false;
  if (simStreamServers[s]->listenOn(portOf(station)) == 0) {
    consolePrintf("Simulated station %d is not streamed: TCP port %.0f cannot be opened\n", s + 1,
                  std::trunc(station.streamPort));
  }
  return true;
}

uint16_t closeOutputs(uint32_t** counters);

uint16_t openOutputs(const SimStation* stations, uint16_t n, int mode) {
  if (n > simOutputStations || refusedOutput(mode)) return simOutputFailed;
  closeOutputs(nullptr);  // what a cycle left open
  std::memset(simRecordCounts, 0, sizeof simRecordCounts);
  std::memset(simReplyNumbers, 0, sizeof simReplyNumbers);
  std::memset(simEphSendFlags, 0, sizeof simEphSendFlags);
  simEphResendTime = 0.0;
  for (uint16_t s = 0; s < n; ++s) {
    const ScenarioStation station = readScenarioStation(stations[s]);
    const char* name = station.outputFileName;
    if (mode != modeNone && name && *name && !openTrackedFile(name, "wb", &simOutFiles[s])) {
      return simOutputFailed;
    }
    if (simOutFiles[s] && isRawOutputMode(mode) && !rawOutputOpen(s, name, simOutFiles[s], mode)) {
      return simOutputFailed;
    }
    if (!openStream(station, s)) return simOutputFailed;
  }
  return 0;
}

// Where one station's output goes for one record.
struct StationOutput {
  uint16_t s;
  int mode;
  FILE* file;            // the station's file, any mode
  FILE* packetFile;      // the file in the packet modes, else null
  StreamServer* server;  // null: not streamed
  bool packets;          // the station makes packets: a packet mode or a stream
};

StationOutput outputOf(uint16_t s, int mode) {
  StationOutput o{s, mode, simOutFiles[s], nullptr, simStreamServers[s], false};
  if (packetFileMode(mode)) o.packetFile = o.file;
  o.packets = packetFileMode(mode) || o.server;
  return o;
}

// The ephemeris-table state of one satellite, whatever its table.
struct EphemerisEntry {
  uint8_t* isNew;
  const EphRec* record;        // GPS form; null for GLONASS or when none is stored
  const GloEphRec* glonass;    // GLONASS; null otherwise or when none is stored
};

EphemerisEntry entryOf(uint32_t system, uint8_t number) {
  auto current = [](auto& entry) {
    return entry.current < entry.count ? &entry.eph[entry.current] : nullptr;
  };
  if (system == satSystemGlonass) {
    return {&gloEphTable[number].isNew, nullptr, current(gloEphTable[number])};
  }
  if (system == satSystemGalileo) return {&galEphTable[number].isNew, current(galEphTable[number]), nullptr};
  return {&gpsEphTable[number].isNew, current(gpsEphTable[number]), nullptr};
}

void writeEphemeris(const EphemerisEntry& entry, const StationOutput& o) {
  if (isRawOutputMode(o.mode) && entry.glonass) rawOutputGlonass(o.s, entry.glonass);
  if (isRawOutputMode(o.mode) && entry.record) rawOutputEphemeris(o.s, entry.record);
  if (entry.glonass && o.packets) {
    FILE* file = o.mode == modeSignalPackets ? o.file : nullptr;  // mode 2 streams it only
    emitGlonassEphemerisPacket(entry.glonass, file, o.server);
  }
  if (!entry.record) return;
  if (o.mode == modeRecordFile) writeTRecord21(entry.record, o.file);
  if (o.packets) emitEphemerisPacket(entry.record, o.packetFile, o.server);
}

// Writes the station's due ephemerides of the epoch's satellites, one at most where packets
// are made; a satellite whose ephemeris changed becomes due for every station.
void writeEphemerides(const EpochRec& epoch, const StationOutput& o) {
  for (int k = 0; k < epoch.satCount && k < maxEpochSats; ++k) {
    const SatObs& sat = epoch.sats[k];
    uint16_t row = simSatelliteIndex(sat.system, sat.prn);
    if (row == 0) continue;
    EphemerisEntry entry = entryOf(sat.system, sat.prn);
    if (*entry.isNew) {
      std::memset(simEphSendFlags[row], 1, sizeof simEphSendFlags[row]);
      *entry.isNew = 0;
    }
    if (!simEphSendFlags[row][o.s]) continue;
    writeEphemeris(entry, o);
    simEphSendFlags[row][o.s] = 0;
    if (o.packets) return;
  }
}

// With station 0 streaming, every ephemeris is due again 30 s of epoch time after the last
// time they all were (at the first epoch at once).
void scheduleResend(const EpochRec& epoch) {
  if (!simStreamServers[0]) return;
  double d = epoch.time - simEphResendTime;
  if (d < -gnss::halfWeekMilliseconds) d += gnss::weekMilliseconds;
  if (!(d >= resendEveryMs)) return;
  simEphResendTime = epoch.time;
  std::memset(simEphSendFlags, 1, sizeof simEphSendFlags);
}

void writeEpoch(const EpochRec& epoch, const StationOutput& o) {
  if (o.mode == modeRecordFile) writeTRecord17(&epoch, o.file);
  if (o.mode == modeText) writeTextEpoch(&epoch, o.file);
  if (isRawOutputMode(o.mode)) rawOutputEpoch(o.s, &epoch);
  if (!o.packets) return;
  uint8_t* reply = &simReplyNumbers[o.s];
  if (o.mode == modeEpochPackets) {
    sendWRecord0(&epoch, o.packetFile, o.server, reply);
  } else {
    sendWRecord6(&epoch, o.packetFile, o.server, reply);
  }
}

void writeRecord(const void* record, int type, const StationOutput& o, const void* station0Record,
                 uint8_t noBroadcastEphemeris) {
  switch (type) {
    case simEpochRecord: {
      const EpochRec& epoch = *static_cast<const EpochRec*>(record);
      if (!noBroadcastEphemeris) writeEphemerides(epoch, o);
      writeEpoch(epoch, o);
      return;
    }
    case simPositionRecord: {
      const BasePosRec* pos = static_cast<const BasePosRec*>(record);
      if (o.mode == modeRecordFile) writeTRecord11(pos, o.file);
      if (isRawOutputMode(o.mode)) rawOutputPosition(o.s, pos);
      if (o.packets) emitPositionPacket(pos, o.packetFile, o.server, &simReplyNumbers[o.s]);
      return;
    }
    case simIonoUtcRecord: {
      const IonoUtcRec* iono = static_cast<const IonoUtcRec*>(record);
      if (o.mode == modeRecordFile) writeTRecord15(iono, o.file);
      if (isRawOutputMode(o.mode)) rawOutputIonoUtc(o.s, iono);
      if (o.packets) emitIonoUtcPacket(iono, o.packetFile, o.server);
      return;
    }
    case simTimeRecord: {
      if (o.mode == modeText) writeRecord1Stub(record, o.file);
      const void* time = station0Record ? station0Record : record;
      if (o.packets) emitTimePacket(static_cast<const SimTimeRecord*>(time), o.packetFile, o.server);
      return;
    }
    case simIdentityRecord:
      if (isRawOutputMode(o.mode)) rawOutputIdentity(o.s);
      return;
    default:
      return;
  }
}

uint16_t writeRecords(const void* const* records, uint16_t n, int type, int mode,
                      uint8_t noBroadcastEphemeris) {
  if (!modeServed(mode)) return simOutputFailed;
  bool resendTested = false;
  for (uint16_t s = 0; s < n && s < simOutputStations; ++s) {
    if (!records[s]) continue;
    if (!resendTested && type == simEpochRecord && !noBroadcastEphemeris) {
      scheduleResend(*static_cast<const EpochRec*>(records[s]));
    }
    resendTested = true;
    writeRecord(records[s], type, outputOf(s, mode), records[0], noBroadcastEphemeris);
    ++simRecordCounts[s];
  }
  return 0;
}

// Closes every station's file, also after one that fails to close, and ends every stream.
uint16_t closeOutputs(uint32_t** counters) {
  uint16_t result = 0;
  for (uint16_t s = 0; s < simOutputStations; ++s) {
    FILE*& file = simOutFiles[s];
    if (file && !rawOutputFinish(s, file)) result = simOutputFailed;
    if (file && closeTrackedFile(file) != 0) result = simOutputFailed;
  }
  rawOutputAbandon();
  for (StreamServer*& server : simStreamServers) {
    delete server;
    server = nullptr;
  }
  if (counters) *counters = simRecordCounts;
  return result;
}

}  // namespace

bool simStationStreams(const ScenarioStation& station) {
  return !std::isnan(station.streamPort) && std::trunc(station.streamPort) >= 0;
}

bool simStreamPaced(const ScenarioStation& station) {
  return !std::isnan(station.streamPort) && std::trunc(station.streamPort) > 0;
}

StreamServer* simStreamServer(uint16_t s) {
  return s < simOutputStations ? simStreamServers[s] : nullptr;
}

uint16_t writeSimOutput(const void* const* records, uint16_t n, int type,
                        const SimStation* stations, uint32_t** counters, int mode,
                        uint8_t noBroadcastEphemeris) {
  if (stations) return openOutputs(stations, n, mode);
  if (records) return writeRecords(records, n, type, mode, noBroadcastEphemeris);
  return closeOutputs(counters);
}
