/*
 * Turns simulator records into receiver-protocol packets and sends them to a file, a stream server
 * or both. Each sender lays out its fields with a Builder in a local buffer. Epochs and positions
 * may exceed one packet, so emitPages splits them into numbered pages under the caller's reply
 * number; ephemerides, ionosphere and time data must fit one packet and go through emitWhole. Both
 * paths use framePacket for the frame and checksum. The only state kept between calls is the table
 * of slip counts for record type 0, which resetEpochPacketSlipCounts clears.
 */
#include "simulator/receiver_packets.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "h/gnss_constants.h"
#include "h/sat_index.h"
#include "processor/survey/record_file_reader.h"
#include "simulator/position_fields.h"
#include "simulator/stream_server.h"

namespace {

constexpr uint8_t packetStatus = 0x00;
constexpr int pageHeaderBytes = 4;  // record type, page byte, reply number, flags
constexpr uint8_t epochRecordFlags = 0x03;

// Largest records: 44 satellites with L2 in record type 0 (17 + 44 * 43 bytes), 44 satellites
// with three signals in record type 6 (12 + 44 * 55), the position with 44 satellites (78 + 88).
constexpr int signalRecordLargest = 12 + maxEpochSats * (8 + 17 + 15 + 15);
// With 44 satellites the buffer has 12 + 44 * 55 = 2432 bytes, against 17 + 44 * 43 = 1909 for
// record type 0. A field added to a satellite must be added to these sums too.
static_assert(signalRecordLargest >= 17 + maxEpochSats * 43, "record buffer fits record type 0");
static_assert(signalRecordLargest >= 78 + 2 * basePosListSize, "record buffer fits the position");
// Page number and page count share one byte in emitPages; a 16th page would spill out of its half.
static_assert((signalRecordLargest + packetPagePayload - 1) / packetPagePayload <= 15,
              "the page byte counts the pages in 4 bits");

// The emitter's record-type-0 slip counts per table index: L1, L2.
uint8_t epochSlipCounts[256][2];

// floor(x + 0.5) as a 64-bit integer, clamped; NaN gives 0.
int64_t roundedValue(double x) {
  if (std::isnan(x)) return 0;
  // Halves go up, also below zero: 2.5 gives 3 and -2.5 gives -2.
  const double r = std::floor(x + 0.5);
  // The limit lies a little below 2^63, about 9.223e18, so the cast below cannot overflow.
  if (r >= 9.2e18) return std::numeric_limits<int64_t>::max();
  if (r <= -9.2e18) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(r);
}

// x truncated toward zero into an int, clamped; NaN gives 0.
int truncatedValue(double x) {
  if (std::isnan(x)) return 0;
  // Converting a double outside the range of int is undefined in C++, so the ends are handled
  // before the cast.
  if (x >= 2147483647.0) return 2147483647;
  if (x <= -2147483648.0) return -2147483647 - 1;
  return static_cast<int>(x);
}

// Writes the low bytes of value, highest first, and gives the position after them: 0x1234 in 2
// bytes is 12 34. Higher bytes are dropped without notice.
uint8_t* putBE(uint64_t value, uint8_t* p, int bytes) {
  for (int k = bytes - 1; k >= 0; --k) *p++ = static_cast<uint8_t>(value >> (8 * k));
  return p;
}

// A record or message being built, in a buffer of fixed size: a value that would not fit is
// not written and marks the whole as spoilt, so it is never emitted.
class Builder {
 public:
  Builder(uint8_t* buffer, size_t capacity) : p_(buffer), capacity_(capacity) {}
  void u8(unsigned v) { put(1, v); }
  void u16(unsigned v) { put(2, v); }
  void u32(uint32_t v) { put(4, v); }
  void f64(double v) {
    // As everywhere in this class, room() must come before at(): at() moves the position without a
    // test of its own.
    if (room(8)) putDoublesBE(1, at(8), &v);
  }
  void f32(double v) {
    // Narrowed to float first; the bit pattern is then copied out, so the byte order does not
    // depend on the machine.
    float f = static_cast<float>(v);
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    put(4, bits);
  }
  void fixed(double v, int shift, int bytes) {
    if (room(bytes)) putFixedBE(v, at(bytes), shift, bytes);
  }
  // The exception to the high-byte-first order: 300 (0x012C) is written as 2C 01.
  void u16LowFirst(unsigned v) {
    u8(v & 0xFF);
    u8((v >> 8) & 0xFF);
  }
  void bytes(const uint8_t* source, size_t n) {
    if (room(n)) std::memcpy(at(n), source, n);
  }
  size_t size() const { return size_; }
  bool fits() const { return !spoilt_; }

 private:
  bool room(size_t n) {
    // Once set, the mark stays: later values are refused even if they would fit, so no record with
    // a gap can pass for a whole one.
    if (size_ + n > capacity_) spoilt_ = true;
    return !spoilt_;
  }
  uint8_t* at(size_t n) {
    uint8_t* here = p_ + size_;
    size_ += n;
    return here;
  }
  void put(int n, uint64_t v) {
    if (room(n)) putBE(v, at(n), n);
  }
  uint8_t* p_;
  size_t capacity_;
  size_t size_ = 0;
  bool spoilt_ = false;
};

uint8_t checksum(const uint8_t* from, size_t n) {
  // Only the low byte of the sum is kept, so it counts modulo 256.
  unsigned sum = 0;
  for (size_t k = 0; k < n; ++k) sum += from[k];
  return static_cast<uint8_t>(sum);
}

// Frames `data` (1 to 255 bytes) of a packet type into packet; gives the packet's length.
size_t framePacket(uint8_t type, const uint8_t* data, size_t n, uint8_t* packet) {
  packet[0] = packetStx;
  packet[1] = packetStatus;
  packet[2] = type;
  packet[3] = static_cast<uint8_t>(n);
  std::memcpy(packet + 4, data, n);
  // Covers status, type, length and data but not STX. With 100 data bytes it sums 103 bytes from
  // packet[1] and stands at packet[104], with ETX at packet[105].
  packet[4 + n] = checksum(packet + 1, 3 + n);
  packet[5 + n] = packetEtx;
  return n + packetFrameBytes;
}

// A packet sent whole: to the file and to the stream in one piece.
void emitWhole(uint8_t type, const Builder& data, const uint8_t* bytes, FILE* file,
               StreamServer* server) {
  // The length field is one byte, so larger data cannot be framed. Spoilt or empty data is dropped
  // without a message.
  if (!data.fits() || data.size() == 0 || data.size() > 255) return;
  uint8_t packet[packetLargest];
  const size_t n = framePacket(type, bytes, data.size(), packet);
  if (file) std::fwrite(packet, 1, n, file);
  if (server) server->sendAll(packet, n);
}

// The pages of a record: to the file as whole packets; to the stream as three pieces per page
// (frame start with the page header, the payload, checksum and ETX).
void emitPages(uint8_t recordType, uint8_t flags, const Builder& record, const uint8_t* payload,
               FILE* file, StreamServer* server, uint8_t* reply) {
  // The number is taken before the test below, so a record that is not emitted uses one up too.
  // All pages of one record carry the same number, and after 255 comes 0.
  const uint8_t replyNumber = *reply;
  *reply = static_cast<uint8_t>(replyNumber + 1);
  if (!record.fits() || (!file && !server)) return;
  const size_t length = record.size();
  // Rounded up: a record of exactly packetPagePayload bytes takes one page, one byte more takes
  // two. An empty record still gets a page.
  const size_t pages = std::max<size_t>(1, (length + packetPagePayload - 1) / packetPagePayload);
  for (size_t page = 1; page <= pages; ++page) {
    const size_t offset = (page - 1) * packetPagePayload;
    const size_t n = std::min<size_t>(packetPagePayload, length - offset);
    uint8_t packet[packetLargest];
    uint8_t* data = packet + 4;
    data[0] = recordType;
    // Page number in the high four bits, page count in the low four: page 2 of 3 is 2 * 16 + 3 =
    // 0x23.
    data[1] = static_cast<uint8_t>(page * 16 + pages);
    data[2] = replyNumber;
    data[3] = flags;
    std::memcpy(data + pageHeaderBytes, payload + offset, n);
    // The page header counts as data, so packetPagePayload plus 4 must stay within the 255 bytes
    // of a packet.
    const size_t total = framePacket(packetRecordPage, data, n + pageHeaderBytes, packet);
    if (file) std::fwrite(packet, 1, total, file);
    if (!server) continue;
    // The three pieces are 8 bytes, n bytes and 2 bytes; joined in this order they are the same
    // bytes that the file gets.
    server->sendAll(packet, 4 + pageHeaderBytes, true);
    server->sendAll(packet + 4 + pageHeaderBytes, n, true);
    server->sendAll(packet + total - 2, 2);
  }
}

// Keeps every loop over the satellites inside the array, and the count inside the record buffer.
int epochSatCount(const EpochRec& epoch) { return std::min<int>(epoch.satCount, maxEpochSats); }

void epochSatellite(Builder& b, const SatObs& s) {
  // The counts run on from epoch to epoch and wrap after 255, so a reader sees a slip as a change
  // of the count and not as a flag.
  uint8_t* counts = epochSlipCounts[s.tableIndex];
  if (s.flags & obsL1Slip) ++counts[0];
  if ((s.flags & obsL2Present) && (s.flags & obsL2Slip)) ++counts[1];
  b.u8(s.tableIndex);
  b.u8(s.flags);
  b.u8(s.codeType);
  b.u8(s.rawElevation & 0xFF);
  b.u16LowFirst(s.rawAzimuth);
  // Quarter units in one byte: 45.3 * 4 = 181.2 is written as 181.
  b.fixed(s.l1Snr, 2, 1);
  b.f64(s.l1Code);
  b.f64(s.l1Phase);
  b.f32(s.doppler);
  // The L2 part is left out altogether when absent, so a satellite takes 30 or 43 bytes. A reader
  // needs the flags byte above to know which.
  if (s.flags & obsL2Present) {
    b.fixed(s.l2Snr, 2, 1);
    b.f64(s.l2Phase);
    // The L2 code goes out as its difference from the L1 code, for which a float is enough.
    b.f32(s.l2CodeOffset);
  }
  b.u8(s.iode);
  b.u8(counts[0]);
  b.u8(counts[1]);
}

// One signal of a record-type-6 satellite: L1 (band slot 0), L2 (1) or L5 (2).
struct SignalSlot {
  int slot;          // band, signal code and slip counter index
  int flagsIndex;    // index into SatObs::signalFlags
  uint8_t length;    // block length
  int codeBytes, codeShift;
};
// The lengths are those that signalBlock writes: 11 bytes of other fields plus 4 or 2 code bytes
// and the length byte's own share within them, 17 or 15 in all. The L1 code has steps of 1/128,
// the differences of L2 and L5 steps of 1/256.
constexpr SignalSlot signalSlots[3] = {{0, 0, 17, 4, 7}, {1, 2, 15, 2, 8}, {2, 4, 15, 2, 8}};

void signalValues(const SatObs& s, int slot, double* snr, double* code, double* phase) {
  const double snrs[3] = {s.l1Snr, s.l2Snr, s.l5Snr};
  // Only L1 gives a full code; the other two are differences from it, which is why 2 bytes serve
  // for them.
  const double codes[3] = {s.l1Code, s.l2CodeOffset, s.l5CodeOffset};
  const double phases[3] = {s.l1Phase, s.l2Phase, s.l5Phase};
  *snr = snrs[slot];
  *code = codes[slot];
  *phase = phases[slot];
}

void signalBlock(Builder& b, const SatObs& s, const SignalSlot& k) {
  double snr, code, phase;
  signalValues(s, k.slot, &snr, &code, &phase);
  b.u8(k.length);
  b.u8(s.bands[k.slot] & 0xFF);
  b.u8(s.signalCodes[k.slot] & 0xFF);
  b.fixed(10.0 * snr, 0, 2);
  // Differences may be negative and are written in two's complement: -3.5 * 256 = -896 is FC 80.
  b.fixed(code, k.codeShift, k.codeBytes);
  // Steps of 1/32768 in 6 bytes.
  b.fixed(phase, 15, 6);
  b.u8(s.slipCounters[k.slot]);
  b.u8(s.signalFlags[k.flagsIndex]);
}

int signalCount(const SatObs& s) {
  int n = 0;
  for (const SignalSlot& k : signalSlots) n += s.signalFlags[k.flagsIndex] != 0;
  return n;
}

void signalSatellite(Builder& b, const SatObs& s) {
  // The length of the fixed part, the 8 bytes up to the zero before the signal blocks.
  b.u8(8);
  b.u8(s.prn);
  b.u8(s.system & 0xFF);
  b.u8(s.system == satSystemGlonass ? static_cast<uint8_t>(s.channel) : 0);
  // Must agree with the loop below, since a reader uses it to find the next satellite; both test
  // the same flags.
  b.u8(signalCount(s));
  b.u8(truncatedValue(s.elevation) & 0xFF);
  // Halved so that a full circle fits one byte: 359.9 gives 179.
  b.u8(truncatedValue(s.azimuth / 2.0) & 0xFF);
  b.u8(0);
  for (const SignalSlot& k : signalSlots) {
    if (s.signalFlags[k.flagsIndex] != 0) signalBlock(b, s, k);
  }
}

// Subtype 9's GPS time of the ephemeris: week and time of week from its raw fields.
void glonassGpsTime(const GloEphRec& r, uint16_t* week, uint32_t* tow) {
  // Computed in signed 64 bits, because the subtraction can go below zero and would wrap in an
  // unsigned type.
  int64_t t = static_cast<int64_t>(r.word7) + static_cast<int64_t>(r.byte13) * 900 -
              static_cast<int64_t>(r.time16);
  int w = r.word5;
  if (t >= gnss::weekSeconds + 1) {
    // A time outside the week moves to the neighbouring one: 604000 + 2 * 900 - 18 = 605782
    // becomes 982 of the next week. One step is made at most.
    t -= gnss::weekSeconds;
    ++w;
  } else if (t < 0) {
    t += gnss::weekSeconds;
    --w;
  }
  *week = static_cast<uint16_t>(w);
  *tow = static_cast<uint32_t>(t);
}

}  // namespace

// Gives the position after the last byte, so calls can be chained; the destination needs 8 bytes
// per value.
uint8_t* putDoublesBE(int count, uint8_t* destination, const double* source) {
  for (int k = 0; k < count; ++k) {
    uint64_t bits;
    std::memcpy(&bits, &source[k], sizeof bits);
    destination = putBE(bits, destination, 8);
  }
  return destination;
}

uint8_t* putLongsBE(int count, uint8_t* destination, const uint32_t* source) {
  for (int k = 0; k < count; ++k) destination = putBE(source[k], destination, 4);
  return destination;
}

uint8_t* putFixedBE(double value, uint8_t* destination, int shift, int bytes) {
  // Scales by 2^shift and rounds: 1.5 with shift 7 is 192. Only the low bytes are kept, so the
  // caller must choose a width that holds the scaled value.
  const int64_t v = roundedValue(std::ldexp(value, shift));
  return putBE(static_cast<uint64_t>(v), destination, bytes);
}

void resetEpochPacketSlipCounts() { std::memset(epochSlipCounts, 0, sizeof epochSlipCounts); }

void sendWRecord0(const EpochRec* epoch, FILE* file, StreamServer* server, uint8_t* reply) {
  // A null argument ends the call before the reply number moves on.
  if (!epoch || !reply) return;
  uint8_t payload[signalRecordLargest];
  Builder b(payload, sizeof payload);
  const int n = epochSatCount(*epoch);
  b.f64(epoch->time);
  b.f64(epoch->clock);
  // Closes a fixed part of 17 bytes: two doubles and this count.
  b.u8(n);
  for (int k = 0; k < n; ++k) epochSatellite(b, epoch->sats[k]);
  emitPages(packetEpochRecord, epochRecordFlags, b, payload, file, server, reply);
}

void sendWRecord6(const EpochRec* epoch, FILE* file, StreamServer* server, uint8_t* reply) {
  if (!epoch || !reply) return;
  uint8_t payload[signalRecordLargest];
  Builder b(payload, sizeof payload);
  const int n = epochSatCount(*epoch);
  int withSignal = 0;
  // The header carries the number of satellites ahead of their blocks, so they are counted in a
  // pass of their own. The test must stay the same as in the writing loop below.
  for (int k = 0; k < n; ++k) withSignal += signalCount(epoch->sats[k]) > 0;
  // The length of this header: 1 + 2 + 4 + 3 + 1 + 1 bytes.
  b.u8(12);
  b.u16(epoch->week);
  b.u32(msOfWeekToU32(epoch->time));
  // Steps of 2^-19 in 3 signed bytes, which reach from -16 to just below 16: 0.5 is 04 00 00.
  b.fixed(epoch->clock, 19, 3);
  b.u8(withSignal);
  b.u8(epoch->epochFlags);
  for (int k = 0; k < n; ++k) {
    if (signalCount(epoch->sats[k]) > 0) signalSatellite(b, epoch->sats[k]);
  }
  emitPages(packetSignalRecord, 0x00, b, payload, file, server, reply);
}

void emitPositionPacket(const BasePosRec* pos, FILE* file, StreamServer* server, uint8_t* reply) {
  if (!pos || !reply) return;
  uint8_t payload[signalRecordLargest];
  Builder b(payload, sizeof payload);
  // The Builder supplies the f64, u32, u8 and bytes calls that the shared field list needs, here
  // with the high byte first.
  putPositionFields(b, *pos);
  emitPages(packetPositionRecord, 0x00, b, payload, file, server, reply);
}

void emitEphemerisPacket(const EphRec* eph, FILE* file, StreamServer* server) {
  if (!eph) return;
  // The size of the largest packet data: an ephemeris that outgrows it spoils the Builder, and
  // emitWhole then sends nothing.
  uint8_t data[255];
  Builder b(data, sizeof data);
  // A companion selects the Galileo message, which is built from the companion alone.
  if (const GalCompanionRec* c = eph->companion) {
    b.u8(messageGalileoEphemeris);
    b.u8(c->prn);
    b.u16(c->week);
    b.u32(c->transmissionTime);
    b.u16(c->issue);
    b.u32(c->toe);
    for (double v : c->orbit) b.f64(v);
    b.u8(c->byte137);
    b.u16(c->word138);
    b.u8(c->byte140);
    for (const GalClockBlock& k : c->clock) {
      b.u16(k.issue);
      b.u32(k.toc);
      for (double v : {k.af0, k.af1, k.af2, k.tgd}) b.f64(v);
    }
  } else {
    const EphRec& r = *eph;
    b.u8(messageEphemeris);
    b.u8(r.prn);
    b.u16(r.week);
    b.u16(r.iodc);
    b.u8(r.recordByte);
    b.u8(r.iode);
    for (uint32_t v : {r.transmissionTime, r.toc, r.toe}) b.u32(v);
    // The order of ephDoubles is the order on the wire, so a change there changes this message.
    for (const double* v : ephDoubles(r)) b.f64(*v);
    b.u32(r.flags);
  }
  emitWhole(packetMessage, b, data, file, server);
}

void emitGlonassEphemerisPacket(const GloEphRec* eph, FILE* file, StreamServer* server) {
  if (!eph) return;
  const GloEphRec& r = *eph;
  uint16_t week;
  uint32_t tow;
  // The derived GPS week and time of week go ahead of the raw fields they come from, which follow
  // unchanged.
  glonassGpsTime(r, &week, &tow);
  uint8_t data[255];
  Builder b(data, sizeof data);
  b.u8(messageGlonassEphemeris);
  b.u8(r.slot);
  b.u16(week);
  b.u32(tow);
  b.u16(r.word5);
  b.u32(r.word7);
  b.u16(r.word11);
  b.u8(r.byte13);
  b.u8(r.byte14);
  b.u8(r.byte15);
  b.u32(r.time16);
  b.bytes(r.bytes20, sizeof r.bytes20);
  for (double v : r.values) b.f64(v);
  emitWhole(packetMessage, b, data, file, server);
}

void emitIonoUtcPacket(const IonoUtcRec* iono, FILE* file, StreamServer* server) {
  if (!iono) return;
  uint8_t data[255];
  Builder b(data, sizeof data);
  b.u8(messageIonoUtc);
  b.u8(0);
  for (double v : iono->param) b.f64(v);
  b.bytes(iono->tail, sizeof iono->tail);
  b.u8(0);
  emitWhole(packetMessage, b, data, file, server);
}

void emitTimePacket(const SimTimeRecord* time, FILE* file, StreamServer* server) {
  if (!time) return;
  // 20 characters for weeks below 10000 and UTC offsets below 100; larger values widen it.
  char text[64];
  // Second 345600 of week 2200 with offset 18 gives "03456002200180000UTC".
  const int n = std::snprintf(text, sizeof text, "%07lu%04u%02d%04d%s",
                              static_cast<unsigned long>(time->timeOfWeek),
                              static_cast<unsigned>(time->week), static_cast<int>(time->utcOffset),
                              0, "UTC");
  // A result as large as the buffer means the text was cut, so nothing is sent.
  if (n <= 0 || n >= static_cast<int>(sizeof text)) return;
  uint8_t data[255];
  Builder b(data, sizeof data);
  // Exactly n characters are copied, without the terminating zero.
  b.bytes(reinterpret_cast<const uint8_t*>(text), static_cast<size_t>(n));
  emitWhole(packetTime, b, data, file, server);
}
