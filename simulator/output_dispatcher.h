// The simulator's single way out for its records: per station an output file chosen by the
// output mode, and the decision which writer serves which record and when a satellite's
// broadcast ephemeris is (re)written.
//
// Modes served: 0 no file, 1 record file, 4 text listing, 5 raw record stream, 6 the same with
// the orbit file <name>.orb and an empty <name>.clk, 7 bzip2 blocks of stripped raw records.
// Receiver-protocol packets (modes 2 and 3) and station streams are not available in this
// build: opening them is refused with one line and simOutputFailed, before anything is written.
#pragma once
#include <cstdint>

#include "processor/front/scenario_copies.h"

constexpr uint16_t simOutputFailed = 0xFFFF;
constexpr int simOutputStations = 50;

// Record types handed to the write form.
constexpr int simTimeRecord = 1;       // the run's time record (not read in the served modes)
constexpr int simPositionRecord = 11;  // BasePosRec
constexpr int simIonoUtcRecord = 15;   // IonoUtcRec
constexpr int simIdentityRecord = 16;  // not read
constexpr int simEpochRecord = 17;     // EpochRec

// Three forms, by the arguments:
// - open (stations non-null): n stations; opens each station's output file (its name not empty,
//   mode not 0) for binary writing and clears the record counters and ephemeris flags;
// - write (records non-null): n record pointers of the type (null: nothing for that station);
//   an epoch first writes the ephemerides due for the station, then the epoch;
// - close (records and stations null): closes every file and hands back the address of the 50
//   record counters (records handed to each station, of every type) through counters.
// Gives 0, or simOutputFailed (a mode or stream not served, a file that cannot be opened or
// closed, more than 50 stations; at the close, a station whose raw output lost records).
uint16_t writeSimOutput(const void* const* records, uint16_t n, int type,
                        const SimStation* stations, uint32_t** counters, int mode,
                        uint8_t noBroadcastEphemeris);
