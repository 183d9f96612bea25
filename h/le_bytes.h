// Little-endian field access for the program's own record files: values are read and written
// byte by byte, whatever the host's byte order. Doubles are IEEE-754 binary64.
#pragma once
#include <cstdint>
#include <cstring>

inline uint16_t getLe16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline uint32_t getLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

inline uint64_t getLe64(const uint8_t* p) {
  return static_cast<uint64_t>(getLe32(p)) | static_cast<uint64_t>(getLe32(p + 4)) << 32;
}

inline double getLeDouble(const uint8_t* p) {
  uint64_t bits = getLe64(p);
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

inline void putLe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

inline void putLe32(uint8_t* p, uint32_t v) {
  putLe16(p, static_cast<uint16_t>(v));
  putLe16(p + 2, static_cast<uint16_t>(v >> 16));
}

inline void putLeDouble(uint8_t* p, double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  putLe32(p, static_cast<uint32_t>(bits));
  putLe32(p + 4, static_cast<uint32_t>(bits >> 32));
}
