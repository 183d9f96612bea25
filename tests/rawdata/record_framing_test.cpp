/*
 * Checks the byte layer beneath the records: frame lengths, checksums, field readers and writers,
 * and arithmetic on big-endian byte strings. Writers append at rec.fill of a rec_buf_t, so their
 * tests start from an empty buffer and compare its filled part with hex text, while readers take a
 * byte pointer and an offset. Expected values are worked by hand, taken from the test-side builder
 * or computed with native 64-bit integers, which keeps them independent of the code under test.
 * Some checks hold just on a little-endian host.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "rawdata/record_framing.h"
#include "tests/support/raw_record_builder.h"

namespace {

Bytes filled(const rec_buf_t& rec) { return Bytes(rec.data, rec.data + rec.fill); }

// Clears fill along with the data, so the first writer call stores at data[0].
rec_buf_t emptyRec() {
  rec_buf_t rec;
  std::memset(&rec, 0, sizeof rec);
  return rec;
}

}  // namespace

TEST(RecordFraming, LengthRulesByType) {
  struct Case {
    uint8_t type;
    uint16_t length;
    uint8_t byte1;
    int byte3;  // -1: byte 3 untouched
  };
  // Three length forms appear here. Types 27, 29, 56 and 99 keep the high byte in byte 3: 300 is 1
  // * 256 + 44, and 1000 is 3 * 256 + 0xE8. Types 76 and 74 store the length less 256 in byte 1,
  // so 511 becomes 255. Types 22 and 17 store it unchanged.
  const Case cases[] = {
      {27, 300, 44, 1}, {76, 300, 44, -1}, {22, 7, 7, -1},   {99, 4096, 0, 16},
      {74, 511, 255, -1}, {29, 255, 255, 0}, {17, 255, 255, -1}, {56, 1000, 0xE8, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // 0xAA shows whether byte 3 was written. For types without a high byte it is still passed to
    // record_length below, which has to ignore it.
    uint8_t b1 = 0, b3 = 0xAA;
    set_record_length(c.type, c.length, &b1, &b3);
    EXPECT_EQ(b1, c.byte1);
    EXPECT_EQ(b3, c.byte3 < 0 ? 0xAA : c.byte3);
    uint16_t len = b1;
    record_length(c.type, &len, static_cast<uint16_t>(b3 * 256));
    EXPECT_EQ(len, c.length);
    const uint8_t frame[4] = {REC_STX, b1, c.type, b3};
    EXPECT_EQ(record_frame_length(frame), c.length);
    EXPECT_EQ(record_header_size(c.type), c.byte3 < 0 ? 3 : 4);
  }
  // Against the builder: its frames state their own length by the same rules.
  const struct {
    uint8_t type;
    uint16_t length;
  } built[] = {{17, 200}, {27, 300}, {76, 400}, {98, 4096}, {41, 255}};
  for (const auto& b : built) {
    const Bytes frame = rawRecordOfLength(b.type, b.length, b.type);
    EXPECT_EQ(record_frame_length(frame.data()), frame.size());
  }
}

TEST(RecordFraming, WorkedRecordAndChecksums) {
  rec_buf_t rec = emptyRec();
  put_u8(&rec, REC_STX);
  put_u8(&rec, 7);
  put_u8(&rec, 22);
  put_u8(&rec, 0x00);
  uint16_t sum = 0;
  EXPECT_TRUE(checksum16(&sum, rec.data, rec.fill));
  // 2 + 7 + 22 + 0 = 31 = 0x1F. The sum covers the four bytes written so far, so it must be taken
  // before the checksum and ETX are appended.
  EXPECT_EQ(sum, 0x001F);
  put_u16(&rec, sum);
  put_u8(&rec, REC_ETX);
  EXPECT_EQ(filled(rec), hexBytes("02 07 16 00 00 1F 03"));
  EXPECT_EQ(filled(rec), rawRecord(22, {0x00}));
  EXPECT_TRUE(record_checksum_ok(rec.data, rec.fill));
  rec.data[3] = 1;
  EXPECT_FALSE(record_checksum_ok(rec.data, rec.fill));
  EXPECT_FALSE(record_checksum_ok(rec.data, 3));  // too short to hold a checksum

  // The sum wraps at 16 bits.
  const Bytes ones(300, 0xFF);
  // 300 * 255 = 76500, which leaves 76500 - 65536 = 10964.
  EXPECT_EQ(record_sum16(ones.data(), 300), (300 * 255) % 65536);
  EXPECT_EQ(record_sum16(ones.data(), 0), 0);
}

TEST(RecordFraming, TypeClassesAndMinimumLengths) {
  int compressed = 0, twoByte = 0;
  for (int t = 0; t < 256; ++t) {
    const uint8_t type = static_cast<uint8_t>(t);
    EXPECT_EQ(is_compressed_type(type), rawIsCompressed(type)) << t;
    EXPECT_EQ(is_two_byte_length_type(type), rawHasLengthHigh(type)) << t;
    compressed += is_compressed_type(type);
    twoByte += is_two_byte_length_type(type);
  }
  // The loop compares the code with the builder, type by type. These totals also catch a type that
  // was added to or dropped from both.
  EXPECT_EQ(compressed, 19);
  EXPECT_EQ(twoByte, 10);
  // A plain record needs its header, 2 checksum bytes and ETX: 3 + 3 = 6 for type 22 and 4 + 3 = 7
  // for type 27. The minimum for the compressed types 41 and 36 has no room for such a trailer.
  EXPECT_EQ(record_min_length(22), 6);
  EXPECT_EQ(record_min_length(27), 7);
  EXPECT_EQ(record_min_length(41), 3);
  EXPECT_EQ(record_min_length(36), 4);
}

TEST(FieldAccess, ScaledWritersRoundHalfAwayFromZero) {
  struct Case {
    const char* name;
    void (*put)(rec_buf_t*, double, uint8_t);
    double x;
    uint8_t e;
    const char* bytes;
  };
  // The 16-bit writer turns -2.5 into -3 (FF FD), while the 48-bit one adds a half and floors,
  // which gives -2. The 8-bit writer keeps the low byte, 300 - 256 = 44 = 0x2C, and exponent 10
  // makes 1.0 into 1024 = 0x400. The 32-bit writer saturates, and its bytes for 1e300 equal those
  // for -1.
  const Case cases[] = {
      {"16 +2.5", put_scaled16, 2.5, 0, "00 03"},
      {"16 -2.5", put_scaled16, -2.5, 0, "FF FD"},
      {"48 -2.5 floors", put_scaled48, -2.5, 0, "FF FF FF FF FF FE"},
      {"48 +2.5", put_scaled48, 2.5, 0, "00 00 00 00 00 03"},
      {"8 wraps", put_scaled8, 300.0, 0, "2C"},
      {"24 exponent", put_scaled24, 1.0, 10, "00 04 00"},
      {"32 -1", put_scaled32, -1.0, 0, "FF FF FF FF"},
      {"32 NaN gives 0", put_scaled32, std::nan(""), 0, "00 00 00 00"},
      {"32 huge saturates", put_scaled32, 1e300, 0, "FF FF FF FF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rec_buf_t rec = emptyRec();
    c.put(&rec, c.x, c.e);
    EXPECT_EQ(filled(rec), hexBytes(c.bytes));
  }
}

TEST(FieldAccess, VariableWidthWriterDropsRedundantSignBytes) {
  struct Case {
    double x;
    uint8_t e, minWidth;
    const char* bytes;
    double readBack;
  };
  // A double has 53 significant bits, so this literal is held as 2^55. The 7 bytes read back must
  // round the same way, and -max7 - 1 rounds to -2^55, so the comparisons below can be exact.
  const double max7 = 36028797018963967.0;  // 2^55 - 1
  // The top bit of the first byte is the sign, so 128 needs a zero byte in front (80 alone reads
  // as -128), and 65535 takes 3 bytes although the minimum is 2. 1.25 with exponent 1 becomes 2.5,
  // is stored as 3 and reads back as 1.5.
  const Case cases[] = {
      {-1, 0, 1, "FF", -1},           {128, 0, 1, "00 80", 128},     {127, 0, 1, "7F", 127},
      {-128, 0, 1, "80", -128},       {-129, 0, 1, "FF 7F", -129},   {0, 0, 1, "00", 0},
      {0, 0, 3, "00 00 00", 0},       {1.25, 1, 1, "03", 1.5},       {65535, 0, 2, "00 FF FF", 65535},
      {1e30, 0, 1, "7F FF FF FF FF FF FF", max7},  // saturates to what 7 bytes hold
      {-1e30, 0, 1, "80 00 00 00 00 00 00", -max7 - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    rec_buf_t rec = emptyRec();
    const uint8_t width = put_scaled_var(&rec, c.x, c.e, c.minWidth);
    EXPECT_EQ(filled(rec), hexBytes(c.bytes));
    EXPECT_EQ(width, rec.fill);
    EXPECT_EQ(get_scaled(rec.data, 0, width, static_cast<int8_t>(-c.e), 1), c.readBack);
  }
}

TEST(FieldAccess, RemainderOfScaled32) {
  struct Case {
    double x;
    const char* bytes;
    int rest;
  };
  // The rest is the rounding error in units of 1/256: 2.25 stores 2 and leaves 0.25 * 256 = 64,
  // while 2.5 stores 3 and leaves -0.5 * 256 = -128. A rest of +128 would not fit a signed byte,
  // hence the limit of 127.
  const Case cases[] = {{2.25, "00 00 00 02", 64}, {-2.25, "FF FF FF FE", -64},
                        {2.5, "00 00 00 03", -128}, {7.0, "00 00 00 07", 0},
                        {1.4990234375, "00 00 00 01", 127}};  // 0.499 * 256 rounds to 128, limited
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    rec_buf_t rec = emptyRec();
    EXPECT_EQ(put_scaled32_rest(&rec, c.x, 0), c.rest);
    EXPECT_EQ(filled(rec), hexBytes(c.bytes));
  }
}

TEST(FieldAccess, ReadersOfIntegersAndScaledValues) {
  // The reader's arguments are offset, width, exponent of two and a signed flag. The first three
  // bytes give -1 or 2^24 - 1 depending on the flag, and a width of 0 gives 0.
  const Bytes b = hexBytes("FF FF FF 80 00 00 00 01 12 34");
  EXPECT_EQ(get_scaled(b.data(), 0, 3, 0, 1), -1.0);
  EXPECT_EQ(get_scaled(b.data(), 0, 3, 0, 0), 16777215.0);
  EXPECT_EQ(get_scaled(b.data(), 0, 0, 0, 1), 0.0);
  EXPECT_EQ(get_scaled(b.data(), 3, 5, 0, 1), -549755813888.0 + 1);  // -2^39 + 1
  EXPECT_EQ(get_scaled(b.data(), 3, 5, -3, 0), (549755813888.0 + 1) / 8);
  EXPECT_EQ(get_scaled(b.data(), 3, 4, 0, 1), -2147483648.0);
  EXPECT_EQ(get_scaled(b.data(), 8, 2, 4, 1), 0x1234 * 16.0);
  EXPECT_EQ(get_be_uint(b.data(), 8, 2), 0x1234u);
  EXPECT_EQ(get_be_uint(b.data(), 0, 0), 0u);
  EXPECT_EQ(get_be_uint(b.data(), 3, 4), 0x80000000u);
  EXPECT_EQ(get_u8(b.data(), 9), 0x34);
  uint8_t copy[3];
  get_bytes(copy, b.data(), 7, 3);
  EXPECT_EQ(Bytes(copy, copy + 3), hexBytes("01 12 34"));
}

TEST(FieldAccess, IeeeValuesAreBigEndian) {
  // IEEE 754: 1.0 is 3FF0000000000000 (double) and 3F800000 (single); -2.5 is C004000000000000.
  rec_buf_t rec = emptyRec();
  // Takes a double, whatever its name suggests, and stores the bit pattern.
  put_u64(&rec, 1.0);
  put_u64(&rec, -2.5);
  EXPECT_EQ(filled(rec), hexBytes("3F F0 00 00 00 00 00 00 C0 04 00 00 00 00 00 00"));
  EXPECT_EQ(get_be_double(rec.data, 0), 1.0);
  EXPECT_EQ(get_be_double(rec.data, 8), -2.5);
  const Bytes f = hexBytes("3F 80 00 00 C1 20 00 00");
  EXPECT_EQ(get_be_float(f.data(), 0), 1.0f);
  EXPECT_EQ(get_be_float(f.data(), 4), -10.0f);
  EXPECT_TRUE(byte_swap_needed());
}

TEST(FieldAccess, WritersAppendAndNeverOverrunTheBuffer) {
  rec_buf_t rec = emptyRec();
  // Values wider than their field lose the high bits: 0x12345 keeps 23 45, and 0xABCDEF01 keeps CD
  // EF 01.
  put_u16(&rec, 0x12345);
  put_u24(&rec, 0xABCDEF01);
  put_u32(&rec, 0x01020304);
  put_u32b(&rec, 0x05060708);
  put_bytes(&rec, "xy", 2);
  EXPECT_EQ(filled(rec), hexBytes("23 45 CD EF 01 01 02 03 04 05 06 07 08 78 79"));

  // With one byte of room left, the 2-byte and 8-byte writers must store nothing instead of a
  // part, while the 1-byte writer still fits.
  rec.fill = REC_MAX_LEN - 1;
  put_u16(&rec, 0xFFFF);
  put_u64(&rec, 1.0);
  EXPECT_EQ(rec.fill, REC_MAX_LEN - 1);
  put_u8(&rec, 0x55);
  EXPECT_EQ(rec.fill, REC_MAX_LEN);
  EXPECT_EQ(rec.data[REC_MAX_LEN - 1], 0x55);
  // The return value does not tell whether the field went in; a caller has to compare fill for
  // that.
  EXPECT_EQ(put_scaled_var(&rec, 1.0, 0, 1), 1);  // reported width, nothing written
  EXPECT_EQ(rec.fill, REC_MAX_LEN);
}

TEST(BigEndianArithmetic, MatchesNativeIntegers) {
  // Independent oracle: 64-bit integer arithmetic on 5-byte values.
  const uint64_t mask = (uint64_t{1} << 40) - 1;
  auto toBytes = [](uint64_t v, uint8_t* out) {
    for (int i = 0; i < 5; ++i) out[i] = static_cast<uint8_t>(v >> (32 - 8 * i));
  };
  auto fromBytes = [](const uint8_t* in) {
    uint64_t v = 0;
    for (int i = 0; i < 5; ++i) v = v << 8 | in[i];
    return v;
  };
  // Start of the xorshift sequence. It must not be 0, because xorshift never leaves 0; being
  // fixed, it gives the same 200 pairs on each run.
  uint64_t x = 88172645463325252ull;
  for (int round = 0; round < 200; ++round) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    const uint64_t a = x & mask, b = (x >> 23) & mask;
    uint8_t ab[5], bb[5], out[5];
    toBytes(a, ab), toBytes(b, bb);
    // Linear prediction from the older value b and the newer a: 2a - b modulo 2^40. It must run
    // before be_add, which overwrites ab. be_sub does the same, so ab is loaded again after each
    // of them.
    be_predict(bb, ab, out, 5);
    ASSERT_EQ(fromBytes(out), (2 * a - b) & mask);
    EXPECT_EQ(be_add(ab, bb, 5), (a + b) >> 40);
    ASSERT_EQ(fromBytes(ab), (a + b) & mask);
    toBytes(a, ab);
    EXPECT_EQ(be_sub(ab, bb, 5), a < b ? 1 : 0);
    ASSERT_EQ(fromBytes(ab), (a - b) & mask);
    toBytes(a, ab);
    const int16_t cmp = be_cmp(ab, bb, 5);
    EXPECT_EQ(cmp > 0, a > b);
    EXPECT_EQ(cmp == 0, a == b);
    const uint8_t k = static_cast<uint8_t>(round % 9);
    be_shr(ab, k, 5);
    // The left shift brings bit 39, the sign of a 5-byte value, to bit 63, and the shift back
    // copies it down. That matches be_shr, which fills with the sign bit.
    const int64_t signedA = static_cast<int64_t>(a << 24) >> 24;
    ASSERT_EQ(fromBytes(ab), static_cast<uint64_t>(signedA >> k) & mask) << int(k);
  }
}

TEST(BigEndianArithmetic, WorkedCases) {
  uint8_t a[2] = {0x00, 0x01};
  const uint8_t b[2] = {0x00, 0x02};
  EXPECT_EQ(be_sub(a, b, 2), 1);
  EXPECT_EQ(Bytes(a, a + 2), hexBytes("FF FF"));
  // The result is the difference of the first unequal bytes, 5 - 7 = -2, so test its sign and do
  // not compare it with -1 or 1.
  EXPECT_EQ(be_cmp(hexBytes("01 05").data(), hexBytes("01 07").data(), 2), -2);

  struct Sig {
    const char* bytes;
    uint8_t flag, count;
  };
  // A flag of 1 keeps a clear sign bit in front: 0x7F needs 1 byte, 0x80 needs 2, and FF FF FF
  // needs 4, one more than the input has. Zero needs 0 bytes.
  const Sig sigs[] = {{"00 00 00", 1, 0}, {"00 00 7F", 1, 1}, {"00 00 80", 1, 2},
                      {"00 00 80", 0, 1}, {"FF FF FF", 1, 4}, {"00 12 34", 0, 2}};
  for (const Sig& s : sigs) EXPECT_EQ(be_sig_bytes(hexBytes(s.bytes).data(), 3, s.flag), s.count) << s.bytes;

  uint8_t shifted[3] = {0x80, 0x00, 0x01};
  be_shr(shifted, 8, 3);
  EXPECT_EQ(Bytes(shifted, shifted + 3), hexBytes("FF 80 00"));
}

TEST(RecordFraming, SwapCopies) {
  const uint8_t src[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  struct Case {
    uint8_t n;
    const char* bytes;
  };
  // Widths 2, 4 and 8 are reversed, while 3 is copied in its given order.
  const Case cases[] = {{2, "02 01"}, {4, "04 03 02 01"}, {8, "08 07 06 05 04 03 02 01"}, {3, "01 02 03"}};
  for (const Case& c : cases) {
    uint8_t dst[8] = {};
    EXPECT_EQ(swap_copy_ret(dst, src, c.n), dst);
    EXPECT_EQ(Bytes(dst, dst + c.n), hexBytes(c.bytes));
  }
  double d = 0;
  const Bytes be = hexBytes("3F F0 00 00 00 00 00 00");
  swap_copy8(&d, be.data());
  EXPECT_EQ(d, 1.0);  // little-endian host
}
