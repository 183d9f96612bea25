// Builds the program's record files for tests, field by field in the record layout: the frame
// 0x74, length low byte, length high byte (or sub-type), type; little-endian values.
#pragma once
#include <cstdint>
#include <string>

#include "processor/survey/epoch_store.h"
#include "processor/survey/station_records.h"

// A frame around a payload. Byte 2 is the length's high byte for the types that have one, else
// byte2 (the sub-type).
std::string recordFrame(uint8_t type, const std::string& payload, uint8_t byte2 = 0);

// A frame with explicit header bytes, whatever the payload (for broken records).
std::string rawFrame(uint8_t lengthLow, uint8_t byte2, uint8_t type, const std::string& payload);

std::string record17(const EpochRec& epoch);    // observations of one epoch
std::string record11(const BasePosRec& pos);    // position, lists of pos.satCount entries
std::string record15(const IonoUtcRec& iono);   // 120 bytes of parameters
std::string record21(const EphRec& eph);        // ephemeris, 190 bytes with a zero trailer

// One satellite block of a record 17 as the epoch record holds it.
std::string satBlock17(const SatObs& obs, uint8_t marker = 3);
// An epoch header of a record 17 (time, clock, count).
std::string epochHeader17(double time, double clock, uint8_t count);

// Little-endian field appenders.
void appendU8(std::string& out, uint8_t v);
void appendU16(std::string& out, uint16_t v);
void appendU32(std::string& out, uint32_t v);
void appendDouble(std::string& out, double v);
