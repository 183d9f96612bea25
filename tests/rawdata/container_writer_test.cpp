// The encoder's output layouts: the plain stream's sync symbols, the container's header block,
// block heads, block limits, a block that cannot be written, and records without a stripped form.
#include "rawdata/container_writer.h"

#include <gtest/gtest.h>

#include <cstring>

#include "rawdata/compress_context.h"
#include "rawdata/huffman.h"
#include "rawdata/library_control.h"
#include "tests/support/encoder_fixtures.h"
#include "tests/support/raw_container_builder.h"
#include "tests/support/raw_read_helpers.h"
#include "tests/support/test_paths.h"

namespace {

// Opens the library before each test and closes it afterwards, and gives the tests a temporary
// directory for files that are read back.
class ContainerWriter : public ::testing::Test {
 protected:
  void SetUp() override { lib_open(); }
  void TearDown() override { lib_close(); }

  // Goes through a real file, so what the encoder wrote is judged by the reader and not only by
  // its byte layout.
  RawReadLog readBack(const Bytes& file) {
    const std::string path = dir_.file("w.j01");
    writeWholeFile(path, std::string(file.begin(), file.end()));
    return rawReadFile(path, 100000);
  }

  // Puts a raw record into out_rec and delivers it as the encoder would.
  int32_t deliver(j01_compress_t* enc, const Bytes& rec, Bytes* out, uint8_t* err) {
    std::memcpy(enc->out_rec.data, rec.data(), rec.size());
    // compress_deliver takes the record from out_rec, so the fill has to be set to match the
    // copied bytes before the call.
    enc->out_rec.fill = static_cast<uint16_t>(rec.size());
    const int32_t n = compress_deliver(enc, err);
    // A positive result means that output is ready in out_bytes. Zero means the record was only
    // added to the block being filled, and nothing may be appended.
    if (n > 0) out->insert(out->end(), enc->out_bytes, enc->out_bytes + enc->out_count);
    return n;
  }

  // Takes the file by value and returns it with the closing bytes added, so the caller's copy of
  // what was delivered so far stays unchanged.
  Bytes finish(j01_compress_t* enc, Bytes file, uint8_t* err = nullptr) {
    const int32_t n = compress_finish(enc, err);
    file.insert(file.end(), enc->out_bytes, enc->out_bytes + n);
    return file;
  }

  TempDir dir_;
};

Unpacked text16() {
  urec16_t text{};
  std::memcpy(text.text, "000000ZZ12345678", 16);
  return unpacked(16, SLOT_REC16, text, 27);
}

}  // namespace

// Pins the exact bytes, so a layout change that the writer and the reader made together would
// still be noticed.
TEST_F(ContainerWriter, HeaderBlockAndStoredBlocksAsTheFormatStates) {
  uint8_t header[FILE_HEADER_SIZE];
  make_file_header(header, 0xFF);
  EXPECT_EQ(Bytes(header, header + FILE_HEADER_SIZE),
            hexBytes("00 00 00 0D 74 BA 79 4B CF 6B 08 0B 01 01 08 0B FF"));
  EXPECT_EQ(Bytes(header, header + FILE_HEADER_SIZE), rawHeaderBlock());

  // 1000 record bytes in one stored block, then an empty last block.
  auto enc = newEncoder(COMPRESS_STORED);
  const Bytes rec = rawRecordOfLength(22, 200, 7);
  Bytes file;
  uint8_t err = 0;
  for (int i = 0; i < 5; ++i) deliver(enc.get(), rec, &file, &err);
  EXPECT_TRUE(file.empty()) << "nothing is ready while the block fills";
  uint8_t e = 0;
  // 17 bytes of file header, 4 of block head, then 1006 of block content: five records of 200
  // bytes and the 6 bytes that come before them.
  ASSERT_EQ(write_block(enc.get(), &e), 17 + 4 + 1006);
  // The block head is the type byte 04 and a three-byte length, high byte first: 00 03 EE is 1006.
  EXPECT_EQ(Bytes(enc->out_bytes + 17, enc->out_bytes + 27),
            hexBytes("04 00 03 EE A1 74 F9 60 35 99"));
  // The file header went out with the first block, so this one is only a head of 4 bytes and the 6
  // bytes that an empty block still holds, which its length states.
  ASSERT_EQ(compress_finish(enc.get()), 10) << "later blocks start at offset 0";
  EXPECT_EQ(Bytes(enc->out_bytes, enc->out_bytes + 10), hexBytes("04 00 00 06 A1 74 F9 60 35 99"));
}

TEST_F(ContainerWriter, BzipBlocksCarryTheirBlockSizeAndAnEmptyFileIsAHeaderAndAnEmptyBlock) {
  struct Case {
    uint8_t mode, best, type;
    char digit;
  };
  // The best flag selects the digit after BZh, 1 or 9, while the block type follows the mode
  // alone: 1 for mode 4 and 5 for mode 5.
  const Case cases[] = {{4, 0, 1, '1'}, {4, 1, 1, '9'}, {5, 0, 5, '1'}, {5, 1, 5, '9'}};
  for (const Case& c : cases) {
    auto enc = newEncoder(c.mode, c.best);
    const int32_t n = compress_finish(enc.get());
    // 25 is the file header of 17, the block head of 4 and the four BZh characters compared below,
    // so those reads stay inside the output.
    ASSERT_GT(n, 25);
    EXPECT_EQ(Bytes(enc->out_bytes, enc->out_bytes + 17), rawHeaderBlock());
    EXPECT_EQ(enc->out_bytes[17], c.type);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(enc->out_bytes) + 21, 4),
              std::string("BZh") + c.digit);
    EXPECT_EQ(readBack(Bytes(enc->out_bytes, enc->out_bytes + n)).records().size(), 0u);
  }
}

TEST_F(ContainerWriter, BlocksCloseOnlyWhenTheNextRecordWouldPassTheLimit) {
  struct Case {
    uint8_t mode, best;
    uint32_t limit;
  };
  // The best flag raises the limit from 32768 to 0x80000 for mode 1 but leaves mode 2 at 32768.
  const Case cases[] = {{1, 0, 32768},   {1, 1, 0x80000}, {2, 0, 32768},  {2, 1, 32768},
                        {3, 1, 0x80000}, {4, 1, 0x80000}, {5, 1, 0x80000}};
  const Bytes rec = rawRecordOfLength(22, 256 - 1, 3);  // 255 bytes
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.mode) * 10 + c.best);
    auto enc = newEncoder(c.mode, c.best);
    const uint32_t stored = c.mode == 5 ? 251 : 255;  // a stripped record loses 4 bytes
    Bytes file;
    uint8_t err = 0;
    // Mode 1 with limit 32768: (32768 - 255) / 255 + 1 = 128 records fill 32640 bytes, and one
    // more would need 32895. In mode 5 each record adds only 251 bytes, but 255 must still be free
    // for it to be accepted.
    uint32_t count = 0;
    while (deliver(enc.get(), rec, &file, &err) == 0) ++count;
    // The test is on the record's whole length, also when it is stored stripped.
    EXPECT_EQ(count, (c.limit - 255) / stored + 1) << "records that fit the block";
    EXPECT_EQ(enc->block_fill, stored) << "the record that did not fit starts the next block";
    // A record that fills the block exactly stays in it.
    auto exact = newEncoder(c.mode, c.best);
    Bytes unused;
    const uint32_t strip = c.mode == 5 ? 4 : 0;
    const Bytes filler = rawRecordOfLength(22, 128, 1);
    // Stops while there is still room for one more record of a usable length. At 32768 the fillers
    // leave 128 bytes; in mode 5, where each takes 124, they leave 140.
    while (c.limit - exact->block_fill >= 2 * (128 - strip))
      ASSERT_EQ(deliver(exact.get(), filler, &unused, &err), 0);
    // The last record's whole length equals the free space, the largest that may be accepted.
    // Stored stripped it takes 4 bytes less, so the block then ends 4 short of the limit.
    const uint32_t gap = c.limit - exact->block_fill;
    const Bytes last = rawRecordOfLength(22, static_cast<uint16_t>(gap), 2);
    EXPECT_EQ(deliver(exact.get(), last, &unused, &err), 0);
    EXPECT_EQ(exact->block_fill, c.limit - strip);
    RawReadLog log = readBack(finish(enc.get(), file));
    // The extra record is the one that closed the first block and opened the second; finishing the
    // file writes it out.
    EXPECT_EQ(log.records().size(), count + 1);
  }
}

TEST_F(ContainerWriter, PlainStreamSyncsAfterEvery600thRecordAndAtTheEnd) {
  auto enc = newEncoder(COMPRESS_PLAIN);
  Unpacked rec = text16();
  Bytes file;
  Bytes first;
  encodeOne(enc.get(), rec, &first);
  uint32_t bits = 0;
  const Bytes packed = packedRecords({rec})[0];
  // The expected size comes from summing the code lengths of the record's bytes. Only whole bytes
  // can leave the encoder, hence the division rounding down.
  for (uint8_t b : packed) bits += huff_table[b].length;
  EXPECT_EQ(first.size(), bits / 8) << "the first record alone, its last bits held for the next";
  file = first;
  for (int k = 2; k <= 1200; ++k) {
    Bytes piece;
    encodeOne(enc.get(), rec, &piece);
    if (k == 600) {
      EXPECT_EQ(enc->huff_bits.held, 0) << "the sync symbol and a flush end the 600th";
    }
    file.insert(file.end(), piece.begin(), piece.end());
  }
  file = finish(enc.get(), file);
  RawReadLog log = readBack(file);
  EXPECT_EQ(log.records().size(), 1200u);
  // Three syncs: after record 600, after record 1200, and one from finishing the stream, although
  // no record came in between.
  EXPECT_EQ(log.statuses(), (std::vector<uint8_t>{J01_SYNC, J01_SYNC, J01_SYNC, J01_EOF}));
}

TEST_F(ContainerWriter, ABlockThatCannotBeWrittenIsDroppedCountedAndReported) {
  auto enc = newEncoder(6);  // no such layout
  const Bytes rec = rawRecordOfLength(22, 255, 9);
  Bytes file;
  uint8_t err = 0;
  int failures = 0;
  for (int i = 0; i < 1000; ++i) {  // 255 kB: eight times the block, never past block_buf
    deliver(enc.get(), rec, &file, &err);
    // Counts calls, not blocks, so it relies on err being cleared again by each delivery that
    // succeeds.
    failures += err == J01_BAD_MODE;
  }
  // A block takes 128 records of 255 bytes. Records 129, 257 and so on up to 897 each find it
  // full, which gives 7 failures and 896 dropped records.
  EXPECT_EQ(failures, 1000 / 128);
  EXPECT_TRUE(file.empty());
  EXPECT_EQ(enc->records_dropped, 1000u / 128 * 128);
  EXPECT_LE(enc->block_fill, COMPRESS_BLOCK_LIMIT);
  // No block has gone out, so the file header is still owed.
  EXPECT_EQ(enc->header_pending, 1);
  uint8_t finishErr = 0;
  EXPECT_EQ(compress_finish(enc.get(), &finishErr), 0);
  EXPECT_EQ(finishErr, J01_BAD_MODE);
  // Finishing drops the remaining 104 records as well, which brings 896 up to 1000.
  EXPECT_EQ(enc->records_dropped, 1000u);
}

TEST_F(ContainerWriter, LongRecord17sWithoutAStrippedFormGoOutWholeInStrippedFiles) {
  auto enc = newEncoder(COMPRESS_BZIP2_STRIPPED);
  std::vector<Bytes> records;
  // The lengths lie on both sides of 258, the longest at which types 76 and 77 are expected back
  // whole.
  for (uint16_t len : {256, 257, 258, 259, 300}) {
    records.push_back(rawRecordOfLength(22, 60, len));
    records.push_back(rawRecordOfLength(76, len, len));  // a compressed type: no CHK test
    records.push_back(rawRecordOfLength(77, len, len + 1));
  }
  records.push_back(rawRecordOfLength(22, 70, 1));
  Bytes file;
  uint8_t err = 0;
  for (const Bytes& r : records) deliver(enc.get(), r, &file, &err);
  RawReadLog log = readBack(finish(enc.get(), file));
  const std::vector<Bytes> back = log.records();
  ASSERT_EQ(back.size(), records.size());
  for (size_t k = 0; k < records.size(); ++k) {
    const bool whole = records[k][2] != 22 && records[k].size() <= 258;
    // Whole records keep their CHK. The others passed through the stripped form, so the expected
    // bytes are put through the same loss before comparing.
    EXPECT_EQ(back[k], whole ? records[k] : rawRestoredFromStripped(records[k])) << k;
  }
}

TEST_F(ContainerWriter, ARecord17Of258BytesKeyedInAStrippedFileComesBackFromItsStoredBlock) {
  auto enc = newEncoder(COMPRESS_BZIP2_STRIPPED);
  std::vector<Unpacked> records = {unpacked(17, SLOT_REC17, sampleRec17(10, 5000.0, 5))};
  ASSERT_EQ(packedRecords(records)[0].size(), 258u);
  const Bytes file = encodeFile(enc.get(), records);
  ASSERT_GT(file.size(), 21u);
  // Offset 17 is the type byte of the first block, just behind the file header.
  EXPECT_EQ(file[17], 4) << "the 257-byte key has no stripped form: a stored block carries it";
  const std::string path = dir_.file("k.j01");
  writeWholeFile(path, std::string(file.begin(), file.end()));
  const std::vector<Unpacked> back = decodeFile(path);
  ASSERT_EQ(back.size(), 1u);
  // Compares packed bytes, with the marks that the reader adds to a record taken off first, since
  // they would make equal records differ.
  EXPECT_EQ(packedRecords({withoutReaderMarks(back[0])})[0], packedRecords(records)[0]);
}
