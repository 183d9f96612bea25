/*
 * Builds J01 frames byte by byte and converts them to and from the stripped form. rawRecord and
 * rawStripped both set the length through writeLength, which finds the type at offset 2 and so
 * needs the STX still in place.
 */
#include "tests/support/raw_record_builder.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>

bool rawHasLengthHigh(uint8_t type) {
  static const uint8_t types[] = {27, 29, 36, 37, 38, 39, 56, 57, 98, 99};
  for (uint8_t t : types)
    if (t == type) return true;
  return false;
}

bool rawIsCompressed(uint8_t type) {
  static const uint8_t types[] = {36, 37, 38, 39, 41, 54, 55, 56, 57, 66,
                                  67, 68, 69, 74, 75, 76, 77, 84, 85};
  for (uint8_t t : types)
    if (t == type) return true;
  return false;
}

static void writeLength(Bytes& frame, size_t length) {
  const uint8_t type = frame[2];
  // These types have no high length byte and store the length less 256: a frame of 300 bytes gets
  // 44. Their frames must be 256 to 511 bytes long.
  if (type >= 74 && type <= 77) {
    frame[1] = static_cast<uint8_t>(length - 256);
  } else {
    // A type 27 frame of 1500 bytes gets 220 here and 5 in the high byte, as 5 * 256 + 220 = 1500.
    frame[1] = static_cast<uint8_t>(length % 256);
    if (rawHasLengthHigh(type)) frame[3] = static_cast<uint8_t>(length / 256);
  }
}

Bytes rawRecord(uint8_t type, const Bytes& payload) {
  Bytes frame = {0x02, 0, type};
  if (rawHasLengthHigh(type)) frame.push_back(0);
  frame.insert(frame.end(), payload.begin(), payload.end());
  const size_t length = frame.size() + 3;
  // The length includes the three closing bytes still to come, and must be in place before the
  // sum, which covers it.
  writeLength(frame, length);
  unsigned sum = 0;
  for (uint8_t b : frame) sum += b;
  frame.push_back(static_cast<uint8_t>(sum >> 8 & 0xFF));
  frame.push_back(static_cast<uint8_t>(sum & 0xFF));
  frame.push_back(0x03);
  return frame;
}

Bytes rawRecordOfLength(uint8_t type, uint16_t length, uint32_t seed) {
  const size_t head = rawHasLengthHigh(type) ? 4 : 3;
  if (length < head + 3) throw std::invalid_argument("frame too short");
  Bytes payload(length - head - 3);
  uint32_t x = seed * 2654435761u + 1;
  for (auto& b : payload) {
    x = x * 1103515245u + 12345u;
    b = static_cast<uint8_t>(x >> 16);
  }
  return rawRecord(type, payload);
}

Bytes rawStripped(const Bytes& frame) {
  // The first n bytes from LEN on, n = L - 3 for a compressed type and L - 4 otherwise.
  const size_t n = frame.size() - (rawIsCompressed(frame[2]) ? 3 : 4);
  // STX is copied along for writeLength and dropped on return. A plain frame of 100 bytes leaves
  // 96, losing STX, both CHK bytes and ETX; a compressed one leaves 97, because its first CHK byte
  // stays.
  Bytes shifted(frame.begin(), frame.begin() + 1 + n);
  writeLength(shifted, n);
  return Bytes(shifted.begin() + 1, shifted.end());
}

Bytes rawRestoredFromStripped(const Bytes& frame) {
  Bytes r = frame;
  const size_t n = r.size();
  const bool compressed = rawIsCompressed(r[2]);
  // A compressed type keeps this byte, since its stripped form still carries it.
  if (!compressed) r[n - 3] = 0;
  r[n - 2] = 0;
  r[n - 1] = compressed ? 0 : 0x03;
  return r;
}

Bytes rawConcat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes hexBytes(const char* text) {
  Bytes out;
  char* end = nullptr;
  for (const char* p = text; *p;) {
    const unsigned long v = std::strtoul(p, &end, 16);
    // No hex digits were found, so trailing blanks or other text end the parse.
    if (end == p) break;
    out.push_back(static_cast<uint8_t>(v));
    p = end;
  }
  return out;
}
