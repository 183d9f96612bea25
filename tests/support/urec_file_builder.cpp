/*
 * Serialises a record 27 structure into the bytes of an unpacked-record file. Header, satellites
 * and signals are appended in file order to one payload, which recordFrame then wraps. Lengths,
 * counts and flags are written as given, so the caller must keep them consistent with the parts
 * they describe.
 */
#include "tests/support/urec_file_builder.h"

#include <cstring>

#include "tests/support/record_file_writer.h"

namespace {

void appendFloat(std::string& out, float v) {
  uint32_t bits;
  // Copies the bit pattern; a plain conversion would turn 1.5 into the integer 1.
  std::memcpy(&bits, &v, sizeof bits);
  appendU32(out, bits);
}

void appendSublist(std::string& out, const urec_sublist_t& s) {
  appendU8(out, s.group_length);
  appendU8(out, s.tag);
  appendU8(out, s.count);
  // All ids come before the first value; they are not interleaved.
  for (int i = 0; i < s.count; ++i) appendU8(out, s.id[i]);
  for (int i = 0; i < s.count; ++i) appendDouble(out, s.value[i]);
}

void appendSignal(std::string& out, const urec27_signal_t& g) {
  appendU8(out, g.length);
  appendU8(out, g.type);
  appendU8(out, g.byte2);
  appendU16(out, g.strength);
  appendDouble(out, g.range);
  appendDouble(out, g.phase);
  appendFloat(out, g.doppler);
  appendU8(out, g.lock);
  appendU8(out, g.flags);
  if (g.flags & REC27_SIG_EXTENSION) appendU8(out, g.ext);
}

}  // namespace

std::string urecRecord27(const urec27_t& r) {
  std::string p;
  appendU8(p, r.header_length);
  appendU16(p, r.week);
  appendDouble(p, r.time);
  appendFloat(p, r.clock);
  appendU8(p, r.sat_count);
  appendU8(p, r.flags);
  // Optional fields follow in this order, each present only when its flag is set.
  if (r.flags & REC27_HDR_FIELD3) appendFloat(p, r.field3);
  if (r.flags & REC27_HDR_FIELD1) appendU8(p, r.field1);
  if (r.flags & REC27_HDR_SUBLIST) appendSublist(p, r.sublist);
  for (int i = 0; i < r.sat_count; ++i) {
    const urec27_sat_t& s = r.sat[i];
    appendU8(p, s.length);
    appendU8(p, s.sv);
    appendU8(p, s.system);
    appendU8(p, s.channel);
    appendU8(p, s.signal_count);
    // The next two fields take two bytes each here, despite their names.
    appendU16(p, s.byte5);
    appendU16(p, s.byte6);
    appendU8(p, s.byte7);
    for (int j = 0; j < s.signal_count; ++j) appendSignal(p, s.sig[j]);
  }
  return recordFrame(27, p);
}
