/*
 * Builds unpacked records with fixed, predictable values, runs them through the compressor and
 * reads files back, so that a test can compare both ends of a round trip. sampleSurvey strings the
 * single-record builders into a list; encodeFile feeds such a list to encodeOne one record at a
 * time and then appends what compress_finish returns. decodeFile goes the other way, from a file
 * on disk to a list of the same type. One encoder from newEncoder serves a whole file, with
 * compress_finish called last.
 */
#include "tests/support/encoder_fixtures.h"

#include <cstdio>
#include <cstring>

#include "rawdata/expand_context.h"
#include "rawdata/raw_reader.h"
#include "rawdata/record_expansion.h"
#include "tests/support/raw_read_helpers.h"

namespace {

// Room for every structure a slot can hold.
constexpr size_t kSlotRoom = sizeof(urec27_t) > sizeof(urec99_t) ? sizeof(urec27_t)
                                                                 : sizeof(urec99_t);

}  // namespace

urec17_t sampleRec17(int sats, double timeMs, int withL2) {
  urec17_t r{};
  r.time = timeMs;
  r.clock = 0.25 + 1.0 / (1 << 19);
  r.sat_count = static_cast<uint8_t>(sats);
  for (int i = 0; i < sats && i < REC17_MAX_SATS; ++i) {
    urec17_sat_t& s = r.sat[i];
    s.sv = static_cast<uint8_t>(i + 1);
    // L2 values in the scales read back (flags bit 5).
    s.flags = static_cast<uint8_t>((i < withL2 ? REC17_L2_PRESENT : 0) | REC17_L1_VALID | 0x20);
    s.status = 2;
    s.mark = 3;
    s.elevation = static_cast<uint16_t>(10 + i);
    s.azimuth = static_cast<uint16_t>(2 * (20 + 3 * i));
    s.l1_snr = 44.25;
    // One second adds 1000/128 = 7.8125 to the range and 1000/32768 to the L1 phase, so whole
    // milliseconds stay exact as binary fractions.
    s.pseudorange = 21000000.0 + 1000.0 * i + 0.5 + timeMs / 128.0;
    s.l1_phase = -110000000.0 + 37.0 * i + timeMs / 32768.0;
    if (i >= withL2) continue;
    s.l2_snr = 38.5;
    s.l2_phase = -86000000.0 + 29.0 * i + timeMs / 16384.0;
    s.l2_code_offset = 2.25 - 0.125 * i;
  }
  return r;
}

urec27_t sampleRec27(int sats, int signals, double timeMs) {
  urec27_t r{};
  r.header_length = 17;
  r.week = 2100;
  r.time = timeMs;
  r.clock = 0.125f;
  r.sat_count = static_cast<uint8_t>(sats);
  for (int i = 0; i < sats && i < REC27_MAX_SATS; ++i) {
    urec27_sat_t& s = r.sat[i];
    s.length = URECSZ_REC27_SAT_FIXED;
    s.sv = static_cast<uint8_t>(i + 1);
    s.system = i % 4 == 3 ? 2 : 0;
    s.channel = s.system == 2 ? 5 : 0;
    s.signal_count = static_cast<uint8_t>(signals);
    s.byte5 = static_cast<uint16_t>(15 + i);
    s.byte6 = static_cast<uint16_t>(2 * (40 + i));
    for (int j = 0; j < signals && j < REC27_MAX_SIGNALS; ++j) {
      urec27_signal_t& g = s.sig[j];
      g.length = 27;
      g.type = static_cast<uint8_t>(j);
      g.byte2 = j == 1 ? 1 : 0;
      g.strength = static_cast<uint16_t>(450 - 10 * j);
      g.range = 22000000.0 + 777.0 * i + 0.25 * j + timeMs / 128.0;
      g.phase = -115000000.0 + 3.0 * i - 1000.0 * j + timeMs / 32768.0;
      g.lock = static_cast<uint8_t>(i + j);
      g.flags = 0x03;
    }
  }
  return r;
}

urec_sublist_t sampleSublist(int items) {
  urec_sublist_t l{};
  l.tag = 3;
  l.count = static_cast<uint8_t>(items);
  // Nine bytes per item plus three: two items give 21, and 28 items (255) are the most the byte
  // can hold.
  l.group_length = static_cast<uint8_t>(3 + 9 * items);
  for (int i = 0; i < items; ++i) {
    l.id[i] = static_cast<uint8_t>(i + 1);
    l.value[i] = (i % 2 ? -1.0 : 1.0) * (0.5 + i * 1000.0);
  }
  return l;
}

urec29_t sampleRec29(int sats, uint32_t timeMs) {
  urec29_t r{};
  r.group1_length = 15;
  r.word1 = 2100;
  r.time = timeMs;
  r.count = r.count2 = static_cast<uint8_t>(sats);
  // Bit 1 stands for group 4 and bit 4 for the sub-list, and kind 4 below calls for group 3, so
  // the fields of all three are filled in.
  r.flags = 0x01 | 0x02 | 0x10;
  r.byte12 = 5;
  r.kind = 4;
  r.group2_length = 93;
  r.value[0] = 45.5 + 1.0 / 1024;
  r.value[1] = 10.25;
  r.value[2] = 312.5;
  r.value[3] = -0.5;
  r.value7 = 0.25f;
  r.value8 = -3.0f;
  r.value9_16[0] = 3.0f;
  r.value9_16[1] = 4.0f;
  r.value9_16[7] = 4.0f;  // the square of 2
  // Agrees with the 3 and 4 stored above, since 9 + 16 = 25, so a value recomputed from them is
  // exact.
  r.horizontal = 5.0f;
  r.group3_length = 7;
  r.group3_byte = 9;
  r.group3_value = 12.5f;
  r.group4_length = 10;
  r.group4_value[0] = 1.5f;
  r.group4_value[1] = -2.25f;
  r.group4_byte = 7;
  r.sublist = sampleSublist(2);
  // Three bytes per satellite and one more: five satellites give 16, and 84 (253) are the most
  // that fit the byte.
  r.satlist_length = static_cast<uint8_t>(3 * sats + 1);
  for (int i = 0; i < sats && i < REC29_MAX_SATS; ++i) {
    r.sat[i][0] = static_cast<uint8_t>(i + 1);
    r.sat[i][1] = 0;
    r.sat[i][2] = 2;
  }
  return r;
}

urec11_t sampleRec11(int sats, uint32_t timeMs) {
  urec11_t r{};
  // Three steps of 2^-31 on top of 0.25; the shift is unsigned because 1 << 31 does not fit a
  // signed 32-bit int.
  r.latitude = 0.25 + 3.0 / (1u << 31);
  r.longitude = 0.0625;
  r.height = 512.25;
  r.value4 = 1.5;
  r.quality = 2.125;
  r.time = timeMs;
  r.position_type = 4;
  r.count = static_cast<uint8_t>(sats);
  for (int i = 0; i < sats && i < REC11_MAX_SATS; ++i) {
    r.list1[i] = static_cast<uint8_t>(i);
    r.list2[i] = static_cast<uint8_t>(i + 1);
  }
  return r;
}

urec15_t sampleRec15() {
  urec15_t r{};
  for (int i = 0; i < 11; ++i) r.value[i] = 1e-8 * (i + 1);
  r.value[11] = -18;
  r.value[12] = 2100;
  r.value[13] = 405504;
  for (int i = 0; i < 8; ++i) r.tail[i] = static_cast<uint8_t>(i + 1);
  return r;
}

urec21_t sampleRec21(uint8_t sv) {
  urec21_t r{};
  r.sv = sv;
  r.week = 2100;
  r.iodc = 77;
  r.iode = 77;
  r.t_trans = 410000;
  r.toc = r.toe = 410400;
  r.sqrt_a = 5153.7;
  r.e = 0.01;
  r.i0 = 0.3;
  r.flags = 1;
  return r;
}

urec28_t sampleRec28(uint8_t subType) {
  urec28_t r{};
  r.sub_type = subType;
  if (subType == 2) {
    r.glo.slot = 7;
    r.glo.dword16 = 123456;
    for (int i = 0; i < 14; ++i) r.glo.value[i] = 1000.5 * (i + 1);
  } else if (subType == 3) {
    r.gal.sv = 11;
    r.gal.word11 = 33;
    for (int i = 0; i < 15; ++i) r.gal.value[i] = 0.001 * (i + 1);
    for (urec28_block_t& b : r.gal.block) b = {5, 6, {1e-5, 2e-9, 0.0, 1e-8}};
  } else if (subType == 4) {
    r.sub4.byte4 = 1;
    r.sub4.value178 = 9.75;
  }
  return r;
}

std::vector<Unpacked> sampleSurvey(int epochs) {
  std::vector<Unpacked> out;
  out.push_back(unpacked(15, SLOT_REC15, sampleRec15()));
  urec16_t text{};
  std::memcpy(text.text, "000000ZZ12345678", 16);
  out.push_back(unpacked(16, SLOT_REC16, text, 27));
  out.push_back(unpacked(21, SLOT_REC21, sampleRec21(5)));
  for (uint8_t sub : {2, 3, 4}) out.push_back(unpacked(28, SLOT_REC28, sampleRec28(sub)));
  urec40_t r40{};
  r40.word4 = 3;
  r40.count = 2;
  r40.item[0] = {6, -12.0};
  r40.item[1] = {9, 1.25};
  out.push_back(unpacked(40, SLOT_REC40, r40, 1));
  for (int k = 0; k < epochs; ++k) {
    // Milliseconds: k = 0 gives 400000 and k = 3 gives 403000.
    const double t = 400000000.0 / 1000.0 + 1000.0 * k;
    out.push_back(unpacked(27, SLOT_REC27, sampleRec27(6 + k % 3, 1 + k % 3, t)));
    // Now and then records 17 above 255 bytes, among them one of 258 (its key: 257 bytes).
    const urec17_t r17 = k % 10 == 3   ? sampleRec17(10, t, 5)
                         : k % 10 == 7 ? sampleRec17(12, t)
                                       : sampleRec17(5 + k % 4, t);
    out.push_back(unpacked(17, SLOT_REC17, r17));
    if (k % 5 == 0)
      out.push_back(unpacked(29, SLOT_REC29, sampleRec29(4 + k % 3, static_cast<uint32_t>(t))));
    if (k % 7 == 0)
      out.push_back(unpacked(11, SLOT_REC11, sampleRec11(5, static_cast<uint32_t>(t))));
  }
  return out;
}

std::unique_ptr<j01_compress_t> newEncoder(uint8_t mode, uint8_t best) {
  auto enc = std::make_unique<j01_compress_t>();
  std::memset(static_cast<void*>(enc.get()), 0, sizeof *enc);
  compress_init(enc.get());
  enc->compress_mode = mode;
  enc->compress_best = best;
  return enc;
}

// Works on a copy of the header, so the caller's stays as it was, but hands over the data in
// place. rec.slot must not be SLOT_HEADER, or the data would displace the header.
int32_t encodeOne(j01_compress_t* enc, Unpacked& rec, Bytes* out, uint8_t* err) {
  urec_header_t header = rec.header;
  enc->rec_slots[SLOT_HEADER] = &header;
  enc->rec_slots[rec.slot] = rec.data.data();
  // A value that stands out if compress_record leaves err unset.
  uint8_t e = 0xEE;
  const int32_t n = compress_record(enc, &e);
  // header is a local, so its pointer must not outlive this call, and a slot left set would still
  // be filled when the next record comes.
  enc->rec_slots[SLOT_HEADER] = nullptr;
  enc->rec_slots[rec.slot] = nullptr;
  if (err) *err = e;
  if (n > 0 && out) out->insert(out->end(), enc->out_bytes, enc->out_bytes + enc->out_count);
  return n;
}

Bytes encodeFile(j01_compress_t* enc, std::vector<Unpacked>& records) {
  Bytes file;
  for (Unpacked& rec : records) encodeOne(enc, rec, &file);
  const int32_t n = compress_finish(enc);
  file.insert(file.end(), enc->out_bytes, enc->out_bytes + n);
  return file;
}

std::vector<Bytes> packedRecords(std::vector<Unpacked> records) {
  auto enc = newEncoder(COMPRESS_PLAIN);
  std::vector<Bytes> out;
  for (Unpacked& rec : records) {
    // Without the reset, a record the encoder turns down could repeat the bytes of the one before;
    // with it, such a record gives an empty entry, and entries stay matched to inputs by index.
    enc->work_rec.fill = 0;
    encodeOne(enc.get(), rec, nullptr);
    out.emplace_back(enc->work_rec.data, enc->work_rec.data + enc->work_rec.fill);
  }
  return out;
}

// A file that cannot be opened gives the same empty list as a file without records. Records that
// fail to read or expand are skipped, not reported.
std::vector<Unpacked> decodeFile(const std::string& path) {
  std::vector<Unpacked> out;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return out;
  std::unique_ptr<j01_expand_t> ctx = rawNewContext();
  std::vector<std::vector<uint8_t>> room(SLOT_COUNT, std::vector<uint8_t>(kSlotRoom));
  urec_header_t header{};
  ctx->rec_slots[SLOT_HEADER] = &header;
  for (int s = 1; s < SLOT_COUNT; ++s) ctx->rec_slots[s] = room[s].data();
  // The limit on calls ends the loop even if the reader stops making progress.
  for (int calls = 0; calls < 1000000 && !std::feof(f); ++calls) {
    uint8_t status = 0;
    const int type = read_record(ctx.get(), f, &status);
    if (status == J01_EOF) break;
    if (type < 0) continue;
    uint16_t out_type = 0;
    uint8_t err = 0;
    // Cleared so that fields expansion does not set cannot carry over from the previous record.
    header = urec_header_t{};
    if (expand_record(ctx.get(), static_cast<int16_t>(type), &out_type, &err) <= 0) continue;
    Unpacked u;
    u.header = header;
    u.slot = packer_slot(header.type);
    // Copies the whole kSlotRoom buffer, whose tail past the structure may be left from earlier
    // records: compare through as(), not data against data.
    u.data.assign(room[u.slot].begin(), room[u.slot].end());
    out.push_back(u);
  }
  std::fclose(f);
  return out;
}

// Keeps the low four bits of status in the whole sat array, so all the upper bits go, not bit 7
// alone; the sample status 2 passes unchanged.
Unpacked withoutReaderMarks(Unpacked u) {
  if (u.header.type == 17)
    for (urec17_sat_t& s : u.as<urec17_t>().sat) s.status &= 0x0F;
  return u;
}
