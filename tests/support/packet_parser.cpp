/*
 * Checks and decodes a byte stream of framed packets, strictly enough that a test can judge it by
 * the result flags. parsePackets cuts the stream into checksummed frames, assembleRecords joins
 * the pages of type 0x57 packets into whole record payloads, and the decode functions turn a
 * payload or a packet's data into structures. The decoders read through BeReader, whose failure
 * sticks, so they can read on past a short input and catch it with the ok() and atEnd() test at
 * the end.
 */
#include "tests/support/packet_parser.h"

#include <cstring>

namespace {

std::string at(const char* what, size_t offset) {
  return std::string(what) + " at byte " + std::to_string(offset);
}

}  // namespace

// A frame is STX, status, type, length, the data, checksum and ETX, so length + 6 bytes. The first
// fault ends the scan; packets before it stay in the result.
PacketStream parsePackets(const std::string& bytes) {
  PacketStream out;
  const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
  size_t i = 0;
  while (i < bytes.size()) {
    // i moves on only after a whole frame has passed, so the offset reported is the start of the
    // faulty frame.
    auto fail = [&](const char* what) {
      out.clean = false;
      out.fault = at(what, i);
    };
    if (b[i] != 0x02) return fail("no STX"), out;
    if (bytes.size() - i < 6) return fail("truncated frame"), out;
    const size_t length = b[i + 3];
    if (b[i + 1] != 0x00) return fail("status not 0"), out;
    if (length == 0) return fail("empty data"), out;
    if (bytes.size() - i < length + 6) return fail("truncated data"), out;
    unsigned sum = 0;
    // Covers status, type, length and data, modulo 256, without STX: 00 57 01 05 sums to 5D.
    for (size_t k = i + 1; k < i + 4 + length; ++k) sum += b[k];
    if (b[i + 4 + length] != (sum & 0xFF)) return fail("bad checksum"), out;
    if (b[i + 5 + length] != 0x03) return fail("no ETX"), out;
    Packet p;
    p.type = b[i + 2];
    p.data.assign(b + i + 4, b + i + 4 + length);
    out.packets.push_back(std::move(p));
    i += length + 6;
  }
  return out;
}

// Faults do not stop the work: the first is kept as text, and the pages go on being joined, so a
// faulty record can still appear in records.
PagedRecords assembleRecords(const std::vector<Packet>& packets) {
  PagedRecords out;
  PagedRecord current;
  int expectedPage = 1, pageCount = 0;
  auto fail = [&](const std::string& what) {
    out.ok = false;
    if (out.fault.empty()) out.fault = what + " (record " + std::to_string(out.records.size()) + ")";
  };
  for (const Packet& p : packets) {
    if (p.type != 0x57) continue;
    if (p.data.size() < 4) {
      fail("page shorter than its header");
      continue;
    }
    // 0x23 is page 2 of 3.
    const int page = p.data[1] >> 4, count = p.data[1] & 0x0F;
    if (expectedPage == 1) {
      current = PagedRecord{};
      current.recordType = p.data[0];
      current.reply = p.data[2];
      current.flags = p.data[3];
      pageCount = count;
    } else if (p.data[0] != current.recordType || p.data[2] != current.reply ||
               p.data[3] != current.flags || count != pageCount) {
      fail("page of another record");
    }
    if (page != expectedPage || count == 0) fail("page out of order");
    if (page < count && p.data.size() != 248) fail("a page before the last is not full");
    current.pageBytes.push_back(p.data[1]);
    current.lengths.push_back(p.data.size());
    current.payload.insert(current.payload.end(), p.data.begin() + 4, p.data.end());
    // Page numbers at or past the count close the record even after a fault, so the next page
    // starts afresh.
    if (page >= count) {
      out.records.push_back(current);
      expectedPage = 1;
    } else {
      expectedPage = page + 1;
    }
  }
  if (expectedPage != 1) fail("last record incomplete");
  return out;
}

uint8_t BeReader::u8() { return static_cast<uint8_t>(unsignedOf(1)); }
uint16_t BeReader::u16() { return static_cast<uint16_t>(unsignedOf(2)); }
uint32_t BeReader::u32() { return static_cast<uint32_t>(unsignedOf(4)); }

uint16_t BeReader::u16LowFirst() {
  // Read in its own statement, because the operands of | have no fixed order of evaluation. Bytes
  // 34 12 give 0x1234.
  const uint16_t low = u8();
  return static_cast<uint16_t>(low | (u8() << 8));
}

// On a read past the end, jumps to the end and returns 0, so later reads fail too instead of
// picking up leftover bytes.
uint64_t BeReader::unsignedOf(int bytes) {
  if (at_ + bytes > b_.size()) {
    ok_ = false;
    at_ = b_.size();
    return 0;
  }
  uint64_t v = 0;
  for (int k = 0; k < bytes; ++k) v = v << 8 | b_[at_++];
  return v;
}

int64_t BeReader::signedOf(int bytes) {
  const uint64_t v = unsignedOf(bytes);
  const uint64_t sign = uint64_t{1} << (8 * bytes - 1);
  // Flipping the sign bit and subtracting it extends the sign: FF FE becomes 0x7FFE - 0x8000 = -2.
  // Eight bytes are cast directly, since the subtraction could overflow there.
  return bytes == 8 ? static_cast<int64_t>(v) : static_cast<int64_t>(v ^ sign) - static_cast<int64_t>(sign);
}

double BeReader::f64() {
  const uint64_t bits = unsignedOf(8);
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

float BeReader::f32() {
  const uint32_t bits = u32();
  float v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

void BeReader::bytes(uint8_t* to, size_t n) {
  for (size_t k = 0; k < n; ++k) to[k] = u8();
}

EpochPacket decodeEpochRecord(const std::vector<uint8_t>& payload) {
  EpochPacket out;
  BeReader r(payload);
  out.epoch.time = r.f64();
  out.epoch.clock = r.f64();
  out.epoch.satCount = r.u8();
  // Stops before sats would be written past its end; ok is then not worked out.
  if (out.epoch.satCount > maxEpochSats) return out;
  for (int k = 0; k < out.epoch.satCount; ++k) {
    SatObs& s = out.epoch.sats[k];
    s.tableIndex = r.u8();
    s.flags = r.u8();
    s.codeType = r.u8();
    s.rawElevation = r.u8();
    s.rawAzimuth = r.u16LowFirst();
    s.l1Snr = r.u8() / 4.0;
    s.l1Code = r.f64();
    s.l1Phase = r.f64();
    s.doppler = r.f32();
    // Bit 0 announces 13 more bytes; without it they are absent, and the fields that follow come
    // straight after the doppler.
    if (s.flags & 0x01) {
      s.l2Snr = r.u8() / 4.0;
      s.l2Phase = r.f64();
      s.l2CodeOffset = r.f32();
    }
    s.iode = r.u8();
    out.l1SlipCount[k] = r.u8();
    out.l2SlipCount[k] = r.u8();
  }
  out.ok = r.ok() && r.atEnd();
  return out;
}

namespace {

SignalBlock signalBlock(BeReader& r, bool l1) {
  SignalBlock s{};
  s.length = r.u8();
  s.band = r.u8();
  s.code = r.u8();
  s.snr = r.u16() / 10.0;
  // L1 holds an unsigned 4-byte count of 1/128, the others a signed 2-byte count of 1/256, so from
  // -128 to just under 128; those two bytes are the difference between lengths 17 and 15.
  s.range = l1 ? r.u32() / 128.0 : r.signedOf(2) / 256.0;
  s.phase = r.signedOf(6) / 32768.0;
  s.slipCounter = r.u8();
  s.signalFlags = r.u8();
  return s;
}

}  // namespace

SignalEpoch decodeSignalRecord(const std::vector<uint8_t>& payload) {
  SignalEpoch out;
  BeReader r(payload);
  out.headerLength = r.u8();
  out.week = r.u16();
  out.timeMs = r.u32();
  out.clockMs = r.signedOf(3) / 524288.0;
  out.satCount = r.u8();
  out.epochFlags = r.u8();
  // Checking r.ok() stops the loops on a short payload, where the counts may promise more than
  // there is.
  for (int k = 0; k < out.satCount && r.ok(); ++k) {
    SignalSatellite s{};
    s.length = r.u8();
    s.prn = r.u8();
    s.system = r.u8();
    s.channel = static_cast<int8_t>(r.u8());
    s.signalCount = r.u8();
    s.elevation = r.u8();
    s.halfAzimuth = r.u8();
    s.spare = r.u8();
    for (int j = 0; j < s.signalCount && r.ok(); ++j) {
      // An L1 block is 17 bytes long, the others 15: the length byte comes first.
      const bool l1 = r.at() < payload.size() && payload[r.at()] == 17;
      s.signals.push_back(signalBlock(r, l1));
    }
    out.sats.push_back(s);
  }
  out.ok = r.ok() && r.atEnd();
  return out;
}

PositionPacket decodePositionRecord(const std::vector<uint8_t>& payload) {
  PositionPacket out;
  BasePosRec& p = out.pos;
  BeReader r(payload);
  for (double* v : {&p.latitude, &p.longitude, &p.height, &p.value4, &p.value5, &p.quality,
                    &p.value7, &p.value8, &p.value9})
    *v = r.f64();
  p.time = r.u32();
  p.posType = r.u8();
  p.satCount = r.u8();
  if (p.satCount > basePosListSize) return out;
  r.bytes(p.satList1, p.satCount);
  r.bytes(p.satList2, p.satCount);
  out.ok = r.ok() && r.atEnd();
  return out;
}

EphemerisMessage decodeEphemerisMessage(const std::vector<uint8_t>& data) {
  EphemerisMessage out;
  EphRec& e = out.eph;
  BeReader r(data);
  if (r.u8() != 1) return out;
  e.prn = r.u8();
  e.week = r.u16();
  e.iodc = r.u16();
  e.recordByte = r.u8();
  e.iode = r.u8();
  e.transmissionTime = r.u32();
  e.toc = r.u32();
  e.toe = r.u32();
  // The list order is the order on the wire, so reordering it would swap fields without any error.
  for (double* v : {&e.tgd, &e.af2, &e.af1, &e.af0, &e.crs, &e.deltaN, &e.m0, &e.cuc, &e.e,
                    &e.cus, &e.sqrtA, &e.cic, &e.omega0, &e.cis, &e.i0, &e.crc, &e.omega,
                    &e.omegaDot, &e.idot})
    *v = r.f64();
  e.flags = r.u32();
  // 20 bytes up to toe, 19 doubles and the 4 of flags make 176.
  out.ok = r.ok() && r.atEnd() && data.size() == 176;
  return out;
}

GalileoMessage decodeGalileoMessage(const std::vector<uint8_t>& data) {
  GalileoMessage out;
  GalCompanionRec& c = out.companion;
  BeReader r(data);
  if (r.u8() != 11) return out;
  c.prn = r.u8();
  c.week = r.u16();
  c.transmissionTime = r.u32();
  c.issue = r.u16();
  c.toe = r.u32();
  for (double& v : c.orbit) v = r.f64();
  c.byte137 = r.u8();
  c.word138 = r.u16();
  c.byte140 = r.u8();
  for (GalClockBlock& k : c.clock) {
    k.issue = r.u16();
    k.toc = r.u32();
    k.af0 = r.f64();
    k.af1 = r.f64();
    k.af2 = r.f64();
    k.tgd = r.f64();
  }
  out.ok = r.ok() && r.atEnd() && data.size() == 214;
  return out;
}

GlonassMessage decodeGlonassMessage(const std::vector<uint8_t>& data) {
  GlonassMessage out;
  GloEphRec& g = out.eph;
  BeReader r(data);
  if (r.u8() != 9) return out;
  g.slot = r.u8();
  out.gpsWeek = r.u16();
  out.gpsTimeOfWeek = r.u32();
  g.word5 = r.u16();
  g.word7 = r.u32();
  g.word11 = r.u16();
  g.byte13 = r.u8();
  g.byte14 = r.u8();
  g.byte15 = r.u8();
  g.time16 = r.u32();
  r.bytes(g.bytes20, sizeof g.bytes20);
  for (double& v : g.values) v = r.f64();
  out.ok = r.ok() && r.atEnd() && data.size() == 141;
  return out;
}

IonoUtcMessage decodeIonoUtcMessage(const std::vector<uint8_t>& data) {
  IonoUtcMessage out;
  BeReader r(data);
  // A different first byte ends decoding at once, before any field is stored; the spare bytes are
  // read because skipping them would shift the parameters.
  if (r.u8() != 3) return out;
  out.spare1 = r.u8();
  for (double& v : out.iono.param) v = r.f64();
  r.bytes(out.iono.tail, sizeof out.iono.tail);
  out.spare2 = r.u8();
  out.ok = r.ok() && r.atEnd() && data.size() == 123;
  return out;
}
