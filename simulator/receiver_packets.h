// The simulator's records as packets of the receiver's serial protocol: observation epochs,
// the position, broadcast ephemerides, the ionosphere and UTC parameters and the time.
//
// Frame: STX 0x02, status 0x00, type, data length L (1 to 255), L data bytes, checksum (status +
// type + L + the data, modulo 256), ETX 0x03. Multi-byte values are big-endian; fixed-point
// values hold floor(x * 2^s + 0.5) in two's complement, of which the low n bytes are written.
// Type 0x57 carries one page of a record behind a 4-byte header (record type, page number * 16 +
// page count, reply number, flags) with at most 244 payload bytes per page.
//
// Every emitter appends its packets to the file and sends them to the server's clients, each
// when given (null: not there).
#pragma once
#include <cstdint>
#include <cstdio>

#include "processor/survey/epoch_store.h"
#include "processor/survey/station_records.h"
#include "simulator/output_dispatcher.h"

class StreamServer;

constexpr uint8_t packetStx = 0x02;
constexpr uint8_t packetEtx = 0x03;
constexpr uint8_t packetRecordPage = 0x57;
constexpr uint8_t packetMessage = 0x55;
constexpr uint8_t packetTime = 0x15;
constexpr int packetPagePayload = 244;  // payload bytes of a full page
constexpr int packetFrameBytes = 6;     // STX, status, type, L, checksum, ETX
constexpr int packetLargest = packetFrameBytes + 255;

// Record types of 0x57 pages and subtypes of 0x55 messages.
constexpr uint8_t packetEpochRecord = 0;     // observation epoch, doubles
constexpr uint8_t packetPositionRecord = 1;  // position
constexpr uint8_t packetSignalRecord = 6;    // observation epoch, fixed-point signal blocks
constexpr uint8_t messageEphemeris = 1;
constexpr uint8_t messageIonoUtc = 3;
constexpr uint8_t messageGlonassEphemeris = 9;
constexpr uint8_t messageGalileoEphemeris = 11;

// Byte order: copy count values with their bytes reversed (big-endian), or write value as a
// fixed-point field of `bytes` bytes with `shift` binary places; each returns the advanced
// destination.
uint8_t* putDoublesBE(int count, uint8_t* destination, const double* source);
uint8_t* putLongsBE(int count, uint8_t* destination, const uint32_t* source);
uint8_t* putFixedBE(double value, uint8_t* destination, int shift, int bytes);

// Observation epoch as record type 0 (doubles; flags byte 0x03) or 6 (fixed point, only the
// satellites with a signal; flags byte 0x00), and the position as record type 1 (one page).
// Each call's pages carry *reply, which then increases by one.
void sendWRecord0(const EpochRec* epoch, FILE* file, StreamServer* server, uint8_t* reply);
void sendWRecord6(const EpochRec* epoch, FILE* file, StreamServer* server, uint8_t* reply);
void emitPositionPacket(const BasePosRec* pos, FILE* file, StreamServer* server, uint8_t* reply);

// Messages: a GPS-form ephemeris (subtype 1; 11 when it has a Galileo companion), a GLONASS
// ephemeris (subtype 9), the ionosphere and UTC parameters (subtype 3); and the time packet.
void emitEphemerisPacket(const EphRec* eph, FILE* file, StreamServer* server);
void emitGlonassEphemerisPacket(const GloEphRec* eph, FILE* file, StreamServer* server);
void emitIonoUtcPacket(const IonoUtcRec* iono, FILE* file, StreamServer* server);
void emitTimePacket(const SimTimeRecord* time, FILE* file, StreamServer* server);

// The record-type-0 slip counts (L1, L2) of a table index, kept for the life of the library and
// shared by every station; cleared only here, for tests.
void resetEpochPacketSlipCounts();
