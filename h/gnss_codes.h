// Codes of the satellite systems and observables, shared by the processor, the raw-data library
// and the simulator: the system numbers of the epoch store, the raw records and the outputs, the
// observable (lane) types, the slip fixer's marks and the position type of a valid fix.
#pragma once
#include <cstdint>

// Satellite systems as epoch records, raw records and outputs number them.
enum SatSystem : uint32_t {
  satSystemGps = 0,
  satSystemSbas = 1,     // raw records only (numbers 120 to 144); the processor drops them
  satSystemGlonass = 2,  // number = GLONASS slot
  satSystemGalileo = 3,
  satSystemSim5 = 5,     // the simulator's GPS-signal satellites 33 to 64; raw records: dropped
};

// The ephemeris libraries' own number for GLONASS satellites (their satellite identity class).
constexpr uint32_t ephLibrarySystemGlonass = 1;

// Observable types (the band of the signal tables is the type).
enum ObsType : uint16_t {
  obsTypeL1 = 0,
  obsTypeL2 = 1,
  obsTypeWideLane = 2,
  obsTypeL5 = 4,
  obsTypeL2C = 5,
  obsTypeGalE5 = 6,
};

// Marks of the cycle-slip fixer in a record's fix flags.
enum : uint8_t {
  fixBridged = 0x01,           // an epoch inside a repaired arc (bridged up to the slip epoch)
  fixRepaired = 0x02,          // the arc's slip was repaired: the wide lane sees no slip here
  fixPositionOptional = 0x04,  // usable without station 2's satellite position
};

// Position type of a valid position fix (station position records and epochs).
constexpr uint8_t posTypeFix = 4;
