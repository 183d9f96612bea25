// The simulator's single way out for its records: per station an output file chosen by the
// output mode, and the decision which writer serves which record and when a satellite's
// broadcast ephemeris is (re)written.
//
// Modes served: 0 no file, 1 record file, 2 and 3 receiver-protocol packet files (epochs as
// record type 0 or 6), 4 text listing, 5 raw record stream, 6 the same with the orbit file
// <name>.orb and an empty <name>.clk, 7 bzip2 blocks of stripped raw records. A station whose
// stream port is not negative streams the packets on that TCP port in every mode (epochs as
// record type 0 in mode 2, else type 6).
#pragma once
#include <cstdint>

#include "processor/front/scenario_copies.h"
#include "simulator/scenario.h"

constexpr uint16_t simOutputFailed = 0xFFFF;
constexpr int simOutputStations = 50;

// Record types handed to the write form.
constexpr int simTimeRecord = 1;       // the run's time record (not read in the served modes)
constexpr int simPositionRecord = 11;  // BasePosRec
constexpr int simIonoUtcRecord = 15;   // IonoUtcRec
constexpr int simIdentityRecord = 16;  // not read
constexpr int simEpochRecord = 17;     // EpochRec

// The run's time record (type 1).
struct SimTimeRecord {
  uint32_t timeOfWeek;  // whole seconds
  uint16_t week;
  uint16_t utcOffset;   // s, GPS - UTC
};

// Three forms, by the arguments:
// - open (stations non-null): n stations; opens each station's output file (its name not empty,
//   mode not 0) for binary writing, starts the stream server of each station whose port is
//   not negative (a port that cannot be listened on: one line, and the station is not
//   streamed), and clears the record counters, reply numbers and ephemeris flags;
// - write (records non-null): n record pointers of the type (null: nothing for that station);
//   an epoch first writes the ephemerides due for the station (one per epoch where packets
//   are made; all again every 30 s of epoch time when station 0 streams), then the epoch;
// - close (records and stations null): closes every file, ends every stream server (its
//   clients' connections closed) and hands back the address of the 50
//   record counters (records handed to each station, of every type) through counters.
// Gives 0, or simOutputFailed (a mode or stream not served, a file that cannot be opened or
// closed, more than 50 stations; at the close, a station whose raw output lost records).
// A station streams when its streamPort, truncated, is 0 or more; station 1's stream paces the
// run when that port is above 0.
bool simStationStreams(const ScenarioStation& station);
bool simStreamPaced(const ScenarioStation& station);

class StreamServer;
// The stream server of station s between the open and the close form; null when none.
StreamServer* simStreamServer(uint16_t s);

uint16_t writeSimOutput(const void* const* records, uint16_t n, int type,
                        const SimStation* stations, uint32_t** counters, int mode,
                        uint8_t noBroadcastEphemeris);
