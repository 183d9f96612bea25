// A reader of the receiver's serial protocol for the tests, written from the frame table and
// the record layouts, not from the simulator's emitters: frames (STX 0x02, status 0, type,
// length L, L data bytes, checksum of status + type + L + data modulo 256, ETX 0x03), the pages
// of 0x57 records, and the records and messages decoded back into the program's structures.
// Multi-byte values are big-endian.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "processor/survey/epoch_store.h"
#include "processor/survey/station_records.h"

struct Packet {
  uint8_t type = 0;
  std::vector<uint8_t> data;  // L bytes
};

// The packets of a byte stream, in order. clean: every byte belongs to a well-formed packet
// (status 0, L of 1 to 255, right checksum and ETX); the reading stops at the first fault.
struct PacketStream {
  std::vector<Packet> packets;
  bool clean = true;
  std::string fault;  // what was wrong, and where
};
PacketStream parsePackets(const std::string& bytes);

// One 0x57 record put together from its pages.
struct PagedRecord {
  uint8_t recordType = 0;
  uint8_t reply = 0;
  uint8_t flags = 0;
  std::vector<uint8_t> pageBytes;  // the page byte of each page
  std::vector<size_t> lengths;     // L of each page
  std::vector<uint8_t> payload;
};
// The 0x57 records of the packets in order (other packets are skipped). ok: every record's
// pages run 1 to n in order with one page count, record type, reply number and flags byte.
struct PagedRecords {
  std::vector<PagedRecord> records;
  bool ok = true;
  std::string fault;
};
PagedRecords assembleRecords(const std::vector<Packet>& packets);

// Big-endian readers over a byte vector.
class BeReader {
 public:
  explicit BeReader(const std::vector<uint8_t>& bytes, size_t from = 0) : b_(bytes), at_(from) {}
  uint8_t u8();
  uint16_t u16();
  uint16_t u16LowFirst();
  uint32_t u32();
  uint64_t unsignedOf(int bytes);
  int64_t signedOf(int bytes);  // two's complement of `bytes` bytes
  double f64();
  float f32();
  void bytes(uint8_t* to, size_t n);
  bool ok() const { return ok_; }
  size_t at() const { return at_; }
  bool atEnd() const { return at_ == b_.size(); }

 private:
  const std::vector<uint8_t>& b_;
  size_t at_;
  bool ok_ = true;
};

// Record type 0 as the epoch record it came from, and the two slip counts per satellite.
struct EpochPacket {
  EpochRec epoch{};  // time, clock, satCount and per satellite the fields the record carries
  uint8_t l1SlipCount[maxEpochSats] = {};
  uint8_t l2SlipCount[maxEpochSats] = {};
  bool ok = false;   // the payload was read exactly to its end
};
EpochPacket decodeEpochRecord(const std::vector<uint8_t>& payload);

// Record type 6, field by field, with fixed-point values scaled back.
struct SignalBlock {
  uint8_t length, band, code;
  double snr;    // dB-Hz
  double range;  // L1: code (m, unsigned 4 bytes / 2^7); L2, L5: code offset (m, 2 bytes / 2^8)
  double phase;  // cycles (6 bytes / 2^15)
  uint8_t slipCounter, signalFlags;
};
struct SignalSatellite {
  uint8_t length, prn, system;
  int8_t channel;
  uint8_t signalCount, elevation, halfAzimuth, spare;
  std::vector<SignalBlock> signals;
};
struct SignalEpoch {
  uint8_t headerLength = 0;
  uint16_t week = 0;
  uint32_t timeMs = 0;
  double clockMs = 0;  // 3 bytes / 2^19
  uint8_t satCount = 0, epochFlags = 0;
  std::vector<SignalSatellite> sats;
  bool ok = false;
};
SignalEpoch decodeSignalRecord(const std::vector<uint8_t>& payload);

// Record type 1: the position record (its satellite lists included).
struct PositionPacket {
  BasePosRec pos{};
  bool ok = false;
};
PositionPacket decodePositionRecord(const std::vector<uint8_t>& payload);

// 0x55 messages by subtype (the first data byte).
struct EphemerisMessage {
  EphRec eph{};  // subtype 1
  bool ok = false;
};
EphemerisMessage decodeEphemerisMessage(const std::vector<uint8_t>& data);
struct GalileoMessage {
  GalCompanionRec companion{};  // subtype 11: the fields after the companion's sub-type byte
  bool ok = false;
};
GalileoMessage decodeGalileoMessage(const std::vector<uint8_t>& data);
struct GlonassMessage {
  uint16_t gpsWeek = 0;
  uint32_t gpsTimeOfWeek = 0;
  GloEphRec eph{};  // subtype 9: slot and the fields after it (subType left 0)
  bool ok = false;
};
GlonassMessage decodeGlonassMessage(const std::vector<uint8_t>& data);
struct IonoUtcMessage {
  IonoUtcRec iono{};  // subtype 3
  uint8_t spare1 = 0xFF, spare2 = 0xFF;  // the zero bytes around the values
  bool ok = false;
};
IonoUtcMessage decodeIonoUtcMessage(const std::vector<uint8_t>& data);
