/*
 * Serialises survey structs into the byte strings of the program's record files. Multi-byte values
 * go through the append helpers. Each numbered record function lays out its payload and hands it
 * to recordFrame, which works out the length and lets rawFrame put the four header bytes in front.
 * The order of the append calls is the file layout, so moving one shifts every field after it.
 */
#include "tests/support/record_file_writer.h"

#include "h/le_bytes.h"
#include "processor/survey/record_file_reader.h"

void appendU8(std::string& out, uint8_t v) { out.push_back(static_cast<char>(v)); }

void appendU16(std::string& out, uint16_t v) {
  uint8_t b[2];
  putLe16(b, v);
  out.append(reinterpret_cast<const char*>(b), sizeof b);
}

void appendU32(std::string& out, uint32_t v) {
  uint8_t b[4];
  putLe32(b, v);
  out.append(reinterpret_cast<const char*>(b), sizeof b);
}

void appendDouble(std::string& out, double v) {
  uint8_t b[8];
  putLeDouble(b, v);
  out.append(reinterpret_cast<const char*>(b), sizeof b);
}

std::string rawFrame(uint8_t lengthLow, uint8_t byte2, uint8_t type, const std::string& payload) {
  std::string out;
  appendU8(out, recordFrameByte);
  appendU8(out, lengthLow);
  appendU8(out, byte2);
  appendU8(out, type);
  return out + payload;
}

std::string recordFrame(uint8_t type, const std::string& payload, uint8_t byte2) {
  // The length counts the four header bytes too: a 296-byte payload gives 300, or 0x012C, so the
  // low byte is 0x2C and the high byte 0x01.
  size_t length = payload.size() + 4;
  uint8_t second = recordTypeHasLengthHigh(type) ? static_cast<uint8_t>(length >> 8) : byte2;
  return rawFrame(static_cast<uint8_t>(length), second, type, payload);
}

std::string epochHeader17(double time, double clock, uint8_t count) {
  std::string out;
  appendDouble(out, time);
  appendDouble(out, clock);
  appendU8(out, count);
  return out;
}

std::string satBlock17(const SatObs& obs, uint8_t marker) {
  std::string out;
  appendU8(out, obs.tableIndex);
  appendU8(out, obs.flags);
  appendU8(out, obs.codeType);
  appendU8(out, marker);
  appendU16(out, obs.rawElevation);
  appendU16(out, obs.rawAzimuth);
  for (double v : {obs.l1Snr, obs.l1Code, obs.l1Phase, obs.doppler, obs.spare17})
    appendDouble(out, v);
  // The flags byte already in the block decides its size: 48 bytes without the L2 group, 72 with
  // it.
  if (obs.flags & obsL2Present)
    for (double v : {obs.l2Snr, obs.l2Phase, obs.l2CodeOffset}) appendDouble(out, v);
  return out;
}

std::string record17(const EpochRec& epoch) {
  std::string payload = epochHeader17(epoch.time, epoch.clock, epoch.satCount);
  // Stops at maxEpochSats however large satCount is.
  for (int i = 0; i < epoch.satCount && i < maxEpochSats; ++i) payload += satBlock17(epoch.sats[i]);
  return recordFrame(17, payload);
}

std::string record11(const BasePosRec& pos) {
  std::string payload;
  for (double v : {pos.latitude, pos.longitude, pos.height, pos.value4, pos.value5, pos.quality,
                   pos.value7, pos.value8, pos.value9})
    appendDouble(payload, v);
  appendU32(payload, pos.time);
  appendU8(payload, pos.posType);
  appendU8(payload, pos.satCount);
  // Takes satCount bytes from each list, so the payload is 78 + 2 * satCount bytes: 94 for eight
  // satellites.
  payload.append(reinterpret_cast<const char*>(pos.satList1), pos.satCount);
  payload.append(reinterpret_cast<const char*>(pos.satList2), pos.satCount);
  return recordFrame(11, payload);
}

std::string record15(const IonoUtcRec& iono) {
  std::string payload;
  for (double v : iono.param) appendDouble(payload, v);
  payload.append(reinterpret_cast<const char*>(iono.tail), sizeof iono.tail);
  return recordFrame(15, payload);
}

std::string record21(const EphRec& eph) {
  std::string payload;
  appendU8(payload, eph.prn);
  appendU8(payload, eph.sourceByte);
  appendU16(payload, eph.week);
  appendU16(payload, eph.iodc);
  appendU8(payload, eph.recordByte);
  appendU8(payload, eph.iode);
  appendU32(payload, eph.transmissionTime);
  appendU32(payload, eph.toc);
  appendU32(payload, eph.toe);
  for (double v : {eph.tgd, eph.af2, eph.af1, eph.af0, eph.crs, eph.deltaN, eph.m0, eph.cuc, eph.e,
                   eph.cus, eph.sqrtA, eph.cic, eph.omega0, eph.cis, eph.i0, eph.crc, eph.omega,
                   eph.omegaDot, eph.idot})
    appendDouble(payload, v);
  appendU32(payload, eph.flags);
  // The integers take 20 bytes, the 19 doubles 152 and the flags 4; with these ten zeros and the
  // frame header the record reaches 190.
  payload.append(10, '\0');
  return recordFrame(21, payload);
}
