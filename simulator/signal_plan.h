// The simulator's satellite plan: which system and satellite number each of the 120 satellite
// indices stands for, the GLONASS frequency channels, and the carrier frequencies and signal
// words of every system.
//
//   indices 1-32 GPS 1-32, 33-64 Galileo 1-32, 65-96 system 5 33-64 (GPS signals and
//   ephemerides), 97-120 GLONASS slots 1-24.
#pragma once
#include <cstdint>

#include "h/sat_index.h"
#include "simulator/scenario.h"

constexpr int simLastSatelliteIndex = 120;
constexpr int simFirstGalileoIndex = 33;
constexpr int simFirstSystem5Index = 65;
constexpr int simFirstGlonassIndex = 97;
constexpr int glonassSlots = 24;

// Called when the index i reaches the switch index: moves i, the switch index, the satellite
// number p and the system on to the next enabled system. Gives 1 when the plan is finished.
uint8_t nextConstellation(const ScenarioControl& control, uint16_t* i, uint16_t* switchIndex,
                          uint16_t* p, uint32_t* system);

// The frequency channel k of a GLONASS slot (1 to 24); 0 for any other slot.
int16_t glonassChannel(uint16_t slot);

// The frequencies (Hz) of the system's bands 1 to 4 and, when wavelengths is given, their
// wavelengths (m); a band the system lacks has frequency and wavelength 0. Also the signal types,
// the alternative signal types and the bands of the observation's L1, L2, L5 and fourth slots
// (the fourth for Galileo only, else 0). slot: the GLONASS slot, read for GLONASS only.
void simSignalSet(uint32_t system, double frequencies[4], double* wavelengths, uint16_t slot,
                  uint32_t types[4], uint32_t altTypes[4], uint32_t bands[4]);

// The satellite index (1 to 120) of a system's satellite number; 0 outside the plan.
uint16_t simSatelliteIndex(uint32_t system, unsigned number);
