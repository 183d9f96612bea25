// Per-station records of a loaded survey (position, ionosphere and UTC parameters, code types
// seen, parameter-file values) and the broadcast ephemeris tables of GPS, Galileo and GLONASS.
#pragma once
#include <array>
#include <cstdint>
#include <cstdio>

#include "h/gnss_codes.h"

constexpr int maxEphPerSat = 170;     // ephemerides kept per satellite
constexpr int gpsEphEntries = 97;     // GPS PRN 0 to 96 (scenario mode: station 2 at PRN + 32)
constexpr int galEphEntries = 33;     // Galileo PRN 0 to 32
constexpr int gloEphEntries = 25;     // GLONASS slot 0 to 24
constexpr int basePosRecCount = 50;   // one per station (the simulator's stations too)
constexpr int basePosListSize = 44;
constexpr int dataTypeSats = 64;      // satellite indexes of dataTypes

// Receiver position (record 11).
struct BasePosRec {
  double latitude;   // semicircles
  double longitude;  // semicircles
  double height;     // m
  double value4;
  double value5;
  double quality;    // PDOP; the smaller is preferred
  double value7;
  double value8;
  double value9;
  uint32_t time;     // ms of week
  uint8_t posType;   // 4 = a valid fix, else 0
  uint8_t satCount;  // entries of the lists, at most basePosListSize
  uint8_t satList1[basePosListSize];
  uint8_t satList2[basePosListSize];  // satellite numbers
  uint16_t week;                      // written by the simulator
  uint32_t systems[basePosListSize];  // system of each entry of satList2 (simulator)
};

// True when a newly read position of type newType (already 4 or 0) and quality replaces stored.
bool basePosReplaces(const BasePosRec& stored, uint8_t newType, double newQuality);

// Ionosphere and UTC parameters (record 15).
struct IonoUtcRec {
  double param[14];  // alpha0-3, beta0-3, then the UTC parameters
  uint8_t tail[8];
  uint8_t present;   // set when a record 15 was stored
};

// GLONASS ephemeris: the fields of an unpacked record 28 of sub-type 2, in order.
struct GloEphRec {
  uint8_t subType;  // 2
  uint8_t slot;     // raw 4
  uint16_t word5;   // raw 5-6: GPS week of the message
  uint32_t word7;   // raw 7-10: GPS seconds of week, the time the ephemeris is chosen by
  uint16_t word11;  // raw 11-12: day number N; with time16 the identity of the message
  uint8_t byte13;   // raw 13: tb index, the reference time in steps of 900 s (Moscow time)
  uint8_t byte14;   // raw 14: a signed value
  uint8_t byte15;   // raw 15: flag bits
  uint32_t time16;  // raw 16-19: frame time; GPS time of week = word7 + 900 byte13 - time16
  uint8_t bytes20[6];
  double values[14];  // X, Vx, Ax, Y, Vy, Ay, Z, Vz, Az (m, m/s, m/s^2), ..., tau [10], gamma [11]
};

// Galileo ephemeris: the fields of an unpacked record 28 of sub-type 3, in order.
struct GalClockBlock {
  uint16_t issue;
  uint32_t toc;
  double af0;
  double af1;
  double af2;
  double tgd;
};

struct GalCompanionRec {
  uint8_t subType;  // 3
  uint8_t prn;
  uint16_t week;    // GPS week - 1024
  uint32_t transmissionTime;
  uint16_t issue;
  uint32_t toe;
  double orbit[15];  // Crs, delta n, M0, Cuc, e, Cus, sqrt A, Cic, OMEGA0, Cis, i0, Crc, omega,
                     // OMEGA dot, IDOT
  uint8_t byte137;
  uint16_t word138;
  uint8_t byte140;
  GalClockBlock clock[2];
};

// Broadcast ephemeris in the GPS form (also Galileo).
struct EphRec {
  uint8_t prn;
  uint8_t sourceByte;  // byte 1 of a record-file record 21
  uint16_t week;
  uint16_t iodc;
  uint8_t recordByte;
  uint8_t iode;
  uint32_t transmissionTime;  // s of week
  uint32_t toc;
  uint32_t toe;
  double tgd;
  double af2, af1, af0;
  double crs, deltaN, m0, cuc, e, cus, sqrtA;
  double cic, omega0, cis, i0, crc, omega, omegaDot, idot;
  uint32_t flags;  // bit 0 L2 P data, bits 1-2 codes on L2, bit 4 health
  uint8_t trailer[10];
  GalCompanionRec* companion;  // synthetic Galileo ephemeris only
};

// An ephemeris's 19 doubles in record order: TGD, af2, af1, af0, then the 15 orbit values Crs to
// IDOT (pointers to const for a const record).
constexpr int ephOrbitFirst = 4;
template <typename Eph>
auto ephDoubles(Eph& e) {
  return std::array<decltype(&e.tgd), 19>{&e.tgd, &e.af2,    &e.af1,  &e.af0,      &e.crs,
                                          &e.deltaN, &e.m0,  &e.cuc,  &e.e,        &e.cus,
                                          &e.sqrtA, &e.cic,  &e.omega0, &e.cis,    &e.i0,
                                          &e.crc, &e.omega,  &e.omegaDot, &e.idot};
}

struct GpsEphEntry {
  EphRec eph[maxEphPerSat];
  uint16_t count;
  uint16_t repeatCount;  // record-file records that repeated the last IODC
  uint16_t current;
  uint8_t chosen;
  uint8_t isNew;
};

struct GalEphEntry {
  GalCompanionRec companion[maxEphPerSat];  // companion[i] belongs to eph[i]
  EphRec eph[maxEphPerSat];
  uint16_t count;
  uint16_t repeatCount;
  uint16_t current;
  uint8_t chosen;
  uint8_t isNew;
};

struct GloEphEntry {
  GloEphRec eph[maxEphPerSat];
  uint16_t count;
  uint16_t repeatCount;
  uint16_t current;
  uint8_t chosen;
  uint8_t isNew;
};

extern GpsEphEntry gpsEphTable[gpsEphEntries];
extern GalEphEntry galEphTable[galEphEntries];
extern GloEphEntry gloEphTable[gloEphEntries];

void clearGpsEphTable();
void clearGalEphTable();
void clearGloEphTable();

// dataTypes flags, per station and satellite index.
enum DataType { dataL1Ca, dataL1P, dataL2Ca, dataL2P, dataL2CrossCorrelation, dataTypeCount };
using StationDataTypes = uint8_t[dataTypeSats][dataTypeCount];
extern uint8_t dataTypes[2][dataTypeSats][dataTypeCount];
// Sets one flag; an index outside the table is dropped.
void markDataType(StationDataTypes& types, int satIndex, DataType type);

// Station globals.
extern char station1FileName[255];
extern char station2FileName[255];
extern uint16_t antennaTypeBaseCode;
extern uint16_t antennaTypeRoverCode;
extern double station1Xyz[3];
extern double station2Xyz[3];
extern int stationPosFromIni;
extern double refBaseline[3];
extern int refBaselineAvailable;
extern char resultsFileName[260];
extern FILE* resultsFile;

extern BasePosRec basePosRecs[basePosRecCount];
extern BasePosRec& basePos1;  // basePosRecs[0]
extern BasePosRec& basePos2;  // basePosRecs[1]
extern IonoUtcRec ionoUtc1;
extern IonoUtcRec ionoUtc2;

BasePosRec& basePosOf(uint16_t station);  // station 0 or 1
IonoUtcRec& ionoUtcOf(uint16_t station);
