/*
 * Steps a satellite loop through the constellations that are switched on, and gives the signals
 * and the index of a satellite. The index space has one block of 32 per system, in the order GPS,
 * Galileo, system 5, GLONASS. The step functions hand over to one another when a system is off,
 * moving the index on by a block each time. The caller's index, number, system and next switch
 * index are changed in place, so the calls must follow that order.
 */
#include "simulator/signal_plan.h"

#include "h/gnss_codes.h"
#include "h/gnss_constants.h"

namespace {

constexpr uint16_t systemBlock = 32;  // indices per system in the plan

// Element 0 keeps slot numbers usable directly as indices and gives channel 0.
constexpr int16_t channelBySlot[glonassSlots + 1] = {0,  7, 1, 12, 6, 7,  1, 5, 6,
                                                     -2, 4, 0, 0,  -2, 4, 0, 0, -1,
                                                     10, 3, 2, 8,  10, 3, 2};

// The four arrays run in parallel: element b of each describes the same signal. A frequency of 0
// marks an unused place.
struct SignalPlan {
  double frequency[4];
  uint32_t types[4];
  uint32_t altTypes[4];
  uint32_t bands[4];
};

constexpr SignalPlan glonassPlan = {
    {gnss::glonassL1Base, gnss::glonassL2Base, 0, 0}, {0, 1, 8, 0}, {0, 1, 8, 0}, {0, 1, 2, 0}};
constexpr SignalPlan galileoPlan = {{gnss::gpsL1Frequency, gnss::galileoE5Frequency,
                                     gnss::gpsL5Frequency, gnss::galileoE5bFrequency},
                                    {23, 14, 11, 11},
                                    {20, 11, 11, 14},
                                    {0, 4, 2, 3}};
constexpr SignalPlan gpsPlan = {{gnss::gpsL1Frequency, gnss::gpsL2Frequency, gnss::gpsL5Frequency, 0},
                                 {0, 2, 8, 0},
                                 {23, 3, 8, 0},
                                 {0, 1, 2, 0}};

// System 5 at index 97: GLONASS next, or the end.
uint8_t afterSystem5(const ScenarioControl& control, uint16_t* p, uint32_t* system) {
  // Returns 1 to end the loop. The system and index may already have been moved on by then, so
  // they mean nothing after a 1.
  if (!control.glonassSwitch) return 1;
  *system = satSystemGlonass;
  *p = 1;
  return 0;
}

// Galileo at index 65: system 5 next, or GLONASS, or the end.
uint8_t afterGalileo(const ScenarioControl& control, uint16_t* i, uint16_t* switchIndex,
                     uint16_t* p, uint32_t* system) {
  if (control.system5Switch) {
    *system = satSystemSim5;  // numbers run on from 33
    *switchIndex = simFirstGlonassIndex;
    // The satellite number is left alone here because system 5 is numbered 33 to 64, unlike the
    // others, which restart at 1.
    return 0;
  }
  *system = satSystemGlonass;
  *i += systemBlock;
  return afterSystem5(control, p, system);
}

// GPS at index 33: Galileo next, or as after Galileo.
uint8_t afterGps(const ScenarioControl& control, uint16_t* i, uint16_t* switchIndex, uint16_t* p,
                 uint32_t* system) {
  if (control.galileoSwitch) {
    *system = satSystemGalileo;
    *p = 1;
    *switchIndex = simFirstSystem5Index;
    return 0;
  }
  *system = satSystemSim5;
  *i += systemBlock;
  // With only GLONASS on after GPS, the index goes 33, 65, 97 within this one call, and the number
  // restarts at 1.
  return afterGalileo(control, i, switchIndex, p, system);
}

}  // namespace

uint8_t nextConstellation(const ScenarioControl& control, uint16_t* i, uint16_t* switchIndex,
                          uint16_t* p, uint32_t* system) {
  switch (*system) {
    case satSystemGps:
      return afterGps(control, i, switchIndex, p, system);
    case satSystemGalileo:
      return afterGalileo(control, i, switchIndex, p, system);
    case satSystemSim5:
      return afterSystem5(control, p, system);
    default:
      return 0;
  }
}

int16_t glonassChannel(uint16_t slot) { return slot <= glonassSlots ? channelBySlot[slot] : 0; }

void simSignalSet(uint32_t system, double frequencies[4], double* wavelengths, uint16_t slot,
                  uint32_t types[4], uint32_t altTypes[4], uint32_t bands[4]) {
  // System 5 has no plan of its own: it and any unknown system take the GPS plan.
  const SignalPlan& plan = system == satSystemGlonass   ? glonassPlan
                           : system == satSystemGalileo ? galileoPlan
                                                        : gpsPlan;
  for (int b = 0; b < 4; ++b) {
    frequencies[b] = plan.frequency[b];
    types[b] = plan.types[b];
    altTypes[b] = plan.altTypes[b];
    bands[b] = plan.bands[b];
  }
  if (system == satSystemGlonass) {
    // GLONASS satellites differ in frequency by channel: slot 1 has channel 7, so seven steps are
    // added to each base. The slot is ignored for other systems.
    int16_t k = glonassChannel(slot);
    frequencies[0] += gnss::glonassL1Step * k;
    frequencies[1] += gnss::glonassL2Step * k;
  }
  // Wavelengths are optional. Unused places get 0 instead of a division by zero.
  if (!wavelengths) return;
  for (int b = 0; b < 4; ++b)
    wavelengths[b] = frequencies[b] != 0 ? gnss::speedOfLight / frequencies[b] : 0.0;
}

// Gives 0 for an unknown system or number, which is free for this because satellite indices start
// at 1. System 5 number 40 gives 65 + 7 = 72; GLONASS slot 24 gives 97 + 23 = 120.
uint16_t simSatelliteIndex(uint32_t system, unsigned number) {
  struct Block {
    uint32_t system;
    unsigned firstNumber, lastNumber;
    uint16_t firstIndex;
  };
  static const Block blocks[] = {
      {satSystemGps, 1, 32, 1},
      {satSystemGalileo, 1, 32, simFirstGalileoIndex},
      {satSystemSim5, 33, 64, simFirstSystem5Index},
      {satSystemGlonass, 1, glonassSlots, simFirstGlonassIndex},
  };
  for (const Block& b : blocks) {
    if (b.system != system) continue;
    if (number < b.firstNumber || number > b.lastNumber) return 0;
    return static_cast<uint16_t>(b.firstIndex + (number - b.firstNumber));
  }
  return 0;
}
