/*
 * Writes raw files in five block formats, as plain Huffman-coded streams and in damaged forms,
 * then reads them back and compares records, statuses and formats. Many tests run a whole file
 * through rawReadFile and examine its log; the stage tests open a file themselves and call
 * functions such as read_block_record or find_block on a context. The context carries buffers and
 * mode from call to call, so expand_init comes before the same context reads another file. Call
 * limits and byte counts show that reading damaged input comes to an end.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "platform/file_registry.h"
#include "rawdata/container_format.h"
#include "rawdata/library_control.h"
#include "rawdata/raw_reader.h"
#include "tests/support/raw_container_builder.h"
#include "tests/support/raw_read_helpers.h"
#include "tests/support/test_paths.h"

namespace {

// Keeps the library open during each test, since decoding needs the shared Huffman tree, and
// closes it again so that the open count stays balanced.
class RawReader : public ::testing::Test {
 protected:
  void SetUp() override { lib_open(); }
  void TearDown() override { lib_close(); }

  // The call limit turns an endless read into a failed check of log.ended. The running number
  // gives each read a file of its own within the test.
  RawReadLog read(const Bytes& bytes, size_t maxCalls = 100000) {
    const std::string path = dir_.file("raw" + std::to_string(++files_) + ".J01");
    writeWholeFile(path, std::string(bytes.begin(), bytes.end()));
    return rawReadFile(path, maxCalls);
  }

  // Opens a file for the stage-level tests.
  FILE* open(const Bytes& bytes) {
    const std::string path = dir_.file("stage" + std::to_string(++files_) + ".J01");
    writeWholeFile(path, std::string(bytes.begin(), bytes.end()));
    return openTrackedFile(path.c_str(), "rb");
  }

  TempDir dir_;
  int files_ = 0;
};

// The order has to match the formats array in the test below, which is indexed with the same k.
const RawBlockKind allKinds[] = {RawBlockKind::stored, RawBlockKind::huffman, RawBlockKind::zlib,
                                 RawBlockKind::bzip2, RawBlockKind::bzip2Stripped};

}  // namespace

TEST_F(RawReader, EveryBlockTypeReadsBackRecordByRecord) {
  const std::vector<Bytes> records = rawSampleRecords(2500, 11);
  const uint8_t formats[] = {BLOCK_STORED, BLOCK_HUFFMAN, BLOCK_ZLIB, BLOCK_BZIP2,
                             BLOCK_BZIP2_STRIPPED};
  for (int k = 0; k < 5; ++k) {
    const RawBlockKind kind = allKinds[k];
    SCOPED_TRACE(rawBlockKindName(kind));
    const Bytes file = rawContainer(kind, records);
    // A block head is a type byte and a 24-bit length that leaves out the head itself: 0x0D = 13
    // counts the 6 signature bytes and the 7 after them, which makes 17 bytes with the head.
    ASSERT_EQ(Bytes(file.begin(), file.begin() + 17),
              hexBytes("00 00 00 0D 74 BA 79 4B CF 6B 08 0B 01 01 08 0B FF"));
    const RawReadLog log = read(file);
    ASSERT_TRUE(log.ended);
    ASSERT_EQ(log.records().size(), records.size());
    for (size_t i = 0; i < records.size(); ++i) {
      // The stripped format does not keep the checksum, so its records cannot come back byte for
      // byte and are compared with their restored form.
      const Bytes want = kind == RawBlockKind::bzip2Stripped ? rawRestoredFromStripped(records[i])
                                                            : records[i];
      ASSERT_EQ(log.reads[i].record, want) << "record " << i;
      // The third byte of a record is its type, after STX and the length.
      ASSERT_EQ(log.reads[i].type, records[i][2]);
      ASSERT_EQ(log.reads[i].status, J01_OK);
      ASSERT_EQ(log.reads[i].format, formats[k]);
    }
    EXPECT_EQ(log.statuses(), std::vector<uint8_t>{J01_EOF});
  }
}

TEST_F(RawReader, PlainStreamGivesASyncResultEvery600RecordsAndAtItsEnd) {
  const std::vector<Bytes> records = rawSampleRecords(1200, 5);
  const RawReadLog log = read(rawPlainStream(records));
  ASSERT_TRUE(log.ended);
  EXPECT_EQ(log.records(), records);
  // The 1200 records come with three sync results and one end of file. The syncs stand at index
  // 600, after the first 600 records, at 1201, after the second 600, and at 1202 for the end of
  // the stream.
  ASSERT_EQ(log.reads.size(), 1204u);
  EXPECT_EQ(log.reads[600].status, J01_SYNC);
  EXPECT_EQ(log.reads[1201].status, J01_SYNC);
  EXPECT_EQ(log.reads[1202].status, J01_SYNC);
  EXPECT_EQ(log.reads[1203].status, J01_EOF);
  EXPECT_EQ(log.reads[0].format, BLOCK_NONE);
}

TEST_F(RawReader, EachNewFileIsExaminedForAContainerHeader) {
  const std::vector<Bytes> records = rawSampleRecords(50, 3);
  auto ctx = rawNewContext();
  const std::string plain = dir_.file("a.J00"), container = dir_.file("b.J01");
  const Bytes p = rawPlainStream(records), c = rawContainer(RawBlockKind::zlib, records);
  writeWholeFile(plain, std::string(p.begin(), p.end()));
  writeWholeFile(container, std::string(c.begin(), c.end()));
  // The plain file comes again after the container, so the change of mode is tried in both
  // directions.
  for (const std::string& path : {plain, container, plain}) {
    // Reading a container leaves plain_mode at 0; expand_init puts plain_mode and expect_header
    // back to 1, so that the start of the next file is examined afresh.
    expand_init(ctx.get());
    EXPECT_EQ(rawReadFile(path, 1000, ctx.get()).records(), records) << path;
  }
}

TEST_F(RawReader, ReadabilityRuleOfHeaderBlocks) {
  // Major and minor are held against 8 and 11 each on its own, not as one combined number: 7.12 is
  // refused because 12 is above 11, although its major is below 8.
  const struct {
    uint8_t major, minor;
    bool readable;
  } cases[] = {{8, 11, true}, {8, 12, false}, {9, 0, false}, {7, 12, false}, {0, 0, true}};
  for (const auto& c : cases) {
    const Bytes header = rawHeaderBlock(c.major, c.minor);
    // The payload begins after the 4-byte head, and 13 is its length without that head.
    EXPECT_EQ(header_readable(header.data() + 4, 13), c.readable) << int(c.major) << "." << int(c.minor);
  }
  // A header too short to state a version asks for none.
  EXPECT_TRUE(header_readable(hexBytes("74 BA 79 4B CF 6B 09").data(), 7));

  const std::vector<Bytes> records = rawSampleRecords(300, 8);
  const Bytes newer = rawConcat({rawHeaderBlock(8, 12), rawBlock(RawBlockKind::stored, rawConcat({records[0], records[1]}))});
  const RawReadLog log = read(newer);
  EXPECT_TRUE(log.ended);
  // Other results are allowed here; the loop only rules out that the record of the refused block
  // is returned.
  for (const Bytes& r : log.records()) EXPECT_NE(r, records[0]);

  // Two files joined: the second header's rule applies to the blocks after it.
  const Bytes first = rawContainer(RawBlockKind::stored, {records.begin(), records.begin() + 100});
  const Bytes second = rawConcat({rawHeaderBlock(9, 0), rawBlock(RawBlockKind::stored, records[200])});
  const RawReadLog joined = read(rawConcat({first, second}));
  EXPECT_TRUE(joined.ended);
  const std::vector<Bytes> got = joined.records();
  // The first hundred records come before the second header and must not be affected by its
  // version.
  ASSERT_GE(got.size(), 100u);
  EXPECT_EQ(std::vector<Bytes>(got.begin(), got.begin() + 100),
            std::vector<Bytes>(records.begin(), records.begin() + 100));
  for (const Bytes& r : got) EXPECT_NE(r, records[200]);

  // A short header block (no version) is still a container header.
  const Bytes shortHeader = rawConcat({hexBytes("00 00 00 08 74 BA 79 4B CF 6B 08 0B"),
                                    rawBlock(RawBlockKind::stored, records[3])});
  EXPECT_EQ(read(shortHeader).records(), std::vector<Bytes>{records[3]});
}

TEST_F(RawReader, StrippedRecordIsRestoredWithStxZeroChecksumAndEtx) {
  // The stored form 03 16 5A counts its own length byte, giving 3. Restoring adds STX, two
  // checksum bytes and ETX, so the length becomes 7.
  const Bytes file = rawConcat({rawHeaderBlock(), rawBlock(RawBlockKind::bzip2Stripped, hexBytes("03 16 5A"))});
  const RawReadLog log = read(file);
  ASSERT_EQ(log.records().size(), 1u);
  EXPECT_EQ(log.records()[0], hexBytes("02 07 16 5A 00 00 03"));
  // Two-byte and long-record types restate their length in LEN (and LENHI).
  const Bytes rec27 = rawRecordOfLength(27, 600, 1), rec76 = rawRecordOfLength(76, 300, 2);
  const RawReadLog more = read(rawContainer(RawBlockKind::bzip2Stripped, {rec27, rec76}));
  ASSERT_EQ(more.records().size(), 2u);
  EXPECT_EQ(more.records()[0], rawRestoredFromStripped(rec27));
  EXPECT_EQ(more.records()[1], rawRestoredFromStripped(rec76));
}

TEST_F(RawReader, DamagedCompressedBlocksAreSkippedToTheNextBlock) {
  const std::vector<Bytes> records = rawSampleRecords(30, 21);
  const std::vector<Bytes> a(records.begin(), records.begin() + 10), b(records.begin() + 10, records.begin() + 20),
      c(records.begin() + 20, records.end());
  auto content = [](const std::vector<Bytes>& rs) {
    Bytes out;
    for (const Bytes& r : rs) out.insert(out.end(), r.begin(), r.end());
    return out;
  };
  for (RawBlockKind kind : {RawBlockKind::bzip2, RawBlockKind::zlib}) {
    SCOPED_TRACE(rawBlockKindName(kind));
    Bytes bad = rawBlock(kind, content(b));
    for (size_t i = 20; i < bad.size() - 4; i += 7) bad[i] ^= 0x5A;  // head, signature, "BZh" kept
    const Bytes file = rawConcat({rawHeaderBlock(), rawBlock(kind, content(a)), bad, rawBlock(kind, content(c))});
    std::vector<Bytes> want = a;
    want.insert(want.end(), c.begin(), c.end());
    const RawReadLog log = read(file);
    EXPECT_TRUE(log.ended);
    EXPECT_EQ(log.records(), want);
    // The skipped block leaves no status of its own in the log of a full read.
    EXPECT_EQ(log.statuses(), std::vector<uint8_t>{J01_EOF});

    // The damaged block last: nothing to resynchronise on.
    FILE* f = open(rawConcat({rawHeaderBlock(), bad}));
    auto ctx = rawNewContext();
    uint8_t status;
    EXPECT_EQ(read_block_record(ctx.get(), f, &status, 0), -1);  // reads the header block first
    // Called directly, the block stage does report the failure, with a status that names the
    // decoder.
    EXPECT_EQ(status, kind == RawBlockKind::bzip2 ? J01_BZIP2_FAILED : J01_ZLIB_FAILED);
    // An empty block buffer means that no part of the failed block can be handed out as a record
    // later.
    EXPECT_EQ(ctx->block_fill, 0u);
    closeTrackedFile(f);
  }
}

TEST_F(RawReader, UnknownBlockTypeFailsTheContainerStage) {
  const Bytes rec = rawRecord(22, {1, 2, 3});
  const Bytes file = rawConcat({rawHeaderBlock(), rawBlock(RawBlockKind::stored, rec), rawBlockHead(6, 2), {9, 9}});
  FILE* f = open(file);
  auto ctx = rawNewContext();
  uint8_t status;
  ASSERT_EQ(read_record(ctx.get(), f, &status), 22);
  EXPECT_EQ(ctx->plain_mode, 0);
  // The header and the stored block are used up by now, so the call starts at the head with type
  // 6; its position goes in as the last argument.
  EXPECT_EQ(read_block_record(ctx.get(), f, &status, std::ftell(f)), -1);
  EXPECT_EQ(status, J01_BAD_TYPE);
  closeTrackedFile(f);

  // read_record then reads on from the block head as a plain stream.
  f = open(file);
  expand_init(ctx.get());
  read_record(ctx.get(), f, &status);
  read_record(ctx.get(), f, &status);
  EXPECT_EQ(ctx->plain_mode, 1);
  closeTrackedFile(f);
}

TEST_F(RawReader, UnsoundLengthsInsideFilesGiveStatusThreeAndReadingGoesOn) {
  const Bytes r1 = rawRecord(22, {1}), r2 = rawRecord(17, Bytes(40, 7)), r3 = rawRecord(27, Bytes(300, 9));
  const Bytes good = rawBlock(RawBlockKind::stored, rawConcat({r2, r3}));
  // Type 27 has the high byte of its length after the type: 0x20 there and 0x00 in the usual place
  // give 8192, above the limit of 4096.
  const Bytes longRec = {0x02, 0x00, 27, 0x20, 0, 0, 0};  // type 27 stating 0x2000 bytes
  // A stated length of 3 is less than the 6 signature bytes that a block begins with.
  Bytes shortSig = rawBlockHead(4, 3);
  shortSig.insert(shortSig.end(), {0xA1, 0x74, 0xF9});
  Bytes wrongSig = rawBlock(RawBlockKind::stored, r1);
  // Bytes 0 to 3 are the head and 4 to 9 the signature, so this changes the last signature byte.
  wrongSig[9] ^= 1;
  const std::vector<Bytes> afterBadRecord = {r1, r2, r3}, afterBadBlock = {r2, r3};
  const std::vector<uint8_t> reported = {J01_BAD_LENGTH, J01_EOF}, silent = {J01_EOF};
  const struct {
    const char* name;
    Bytes bad;  // stands between the header and the good block
    // The two members are references, so the vectors declared above have to outlive the table.
    const std::vector<Bytes>& records;
    const std::vector<uint8_t>& statuses;
  } cases[] = {
      {"zero-length record", rawBlock(RawBlockKind::stored, rawConcat({r1, hexBytes("02 00 16 00 00 00")})),
       afterBadRecord, reported},
      {"record past the block's fill", rawBlock(RawBlockKind::stored, rawConcat({r1, Bytes(r2.begin(), r2.end() - 5)})),
       afterBadRecord, reported},
      {"record above 4096 bytes", rawBlock(RawBlockKind::stored, rawConcat({r1, longRec})), afterBadRecord, reported},
      {"frame below its minimum", rawBlock(RawBlockKind::stored, rawConcat({r1, hexBytes("02 02 16")})),
       afterBadRecord, reported},
      {"lone length byte", rawBlock(RawBlockKind::stored, rawConcat({r1, hexBytes("02")})), afterBadRecord, reported},
      {"block shorter than its signature", shortSig, afterBadBlock, silent},  // skipped to the next block
      {"wrong block signature: not compared", wrongSig, afterBadRecord, silent},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A bad record costs only the rest of its own block: r1 ahead of it is returned, and reading
    // goes on with r2 and r3 from the good block.
    const RawReadLog log = read(rawConcat({rawHeaderBlock(), c.bad, good}));
    ASSERT_TRUE(log.ended);
    EXPECT_EQ(log.records(), c.records);
    EXPECT_EQ(log.statuses(), c.statuses);
  }
}

TEST_F(RawReader, PlainFramesOfUnsoundLengthOrChecksumAreDropped) {
  const Bytes r1 = rawRecord(22, {1, 2}), r2 = rawRecord(17, Bytes(30, 4));
  Bytes badSum = rawRecord(15, {5, 5, 5});
  // The changed byte belongs to the payload, so the length and the framing stay sound and only the
  // checksum can object.
  badSum[4] ^= 0xFF;
  // In the third case the type is 27 and the high length byte 0x11, which states 0x1100 = 4352
  // bytes.
  const struct {
    const char* name;
    Bytes bad;
    uint8_t status;
  } cases[] = {{"length below the frame", hexBytes("02 02 16 00"), J01_BAD_LENGTH},
               {"length zero", hexBytes("02 00 16 00"), J01_BAD_LENGTH},
               {"length above 4096", hexBytes("02 00 1B 11"), J01_BAD_LENGTH},
               {"checksum", badSum, J01_BAD_CHECKSUM}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes stream = huffmanCoded(rawConcat({r1, c.bad, r2}));
    FILE* f = open(stream);
    auto ctx = rawNewContext();
    ctx->expect_header = 0;
    uint8_t status;
    ASSERT_EQ(read_framed_record(ctx.get(), f, &status, 1), 22);
    EXPECT_EQ(read_framed_record(ctx.get(), f, &status, 1), -1);
    EXPECT_EQ(status, c.status);
    int type = -1;
    // What is left of the dropped frame may cause further failures before the next sound record,
    // so up to 20 calls are allowed.
    for (int i = 0; i < 20 && type != 17; ++i) type = read_framed_record(ctx.get(), f, &status, 1);
    ASSERT_EQ(type, 17);
    EXPECT_EQ(Bytes(ctx->raw_rec.data, ctx->raw_rec.data + ctx->raw_rec.fill), r2);
    closeTrackedFile(f);
  }
}

TEST_F(RawReader, FilesCutShortNeverGiveStaleRecords) {
  const std::vector<Bytes> records = rawSampleRecords(40, 4);
  for (RawBlockKind kind : {RawBlockKind::stored, RawBlockKind::huffman}) {
    SCOPED_TRACE(rawBlockKindName(kind));
    // A long file first, so the context's buffers hold other records.
    auto ctx = rawNewContext();
    const Bytes full = rawContainer(kind, rawSampleRecords(200, 99));
    const std::string a = dir_.file("full"), b = dir_.file("cut");
    writeWholeFile(a, std::string(full.begin(), full.end()));
    rawReadFile(a, 10000, ctx.get());
    const Bytes whole = rawContainer(kind, records);
    const Bytes cut(whole.begin(), whole.begin() + static_cast<long>(whole.size() * 2 / 3));
    writeWholeFile(b, std::string(cut.begin(), cut.end()));
    expand_init(ctx.get());
    const RawReadLog log = rawReadFile(b, 10000, ctx.get());
    EXPECT_TRUE(log.ended);
    const std::vector<Bytes> got = log.records();
    // The bounds make sure that the cut left some records and took others. Each one left has to
    // equal its original, so a record of the long file would show.
    ASSERT_GT(got.size(), 5u);
    ASSERT_LT(got.size(), records.size());
    for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], records[i]);
  }
  // A plain record cut off by the end of the file is dropped.
  const Bytes plain = huffmanCoded(rawConcat({records[0], records[1]}));
  // Ten bytes off the end reach into the code of the second record, so only the first is still
  // complete.
  const RawReadLog log = read(Bytes(plain.begin(), plain.end() - 10));
  EXPECT_EQ(log.records(), std::vector<Bytes>{records[0]});
  EXPECT_TRUE(log.ended);
}

TEST_F(RawReader, HuffmanBlockDecodingPastTheBufferIsRefused) {
  // 524288 coded bytes of symbol 0 (3 bits) would decode to about 1.4 million bytes.
  Bytes payload(huff_block_signature, huff_block_signature + 6);
  const Bytes zeros = huffmanCoded(Bytes(3 * 8 * 1000, 0));
  // Staying below BLOCK_MAX_PAYLOAD keeps the stated length acceptable, so that the refusal comes
  // from decoding. Three bytes hold eight 3-bit codes, so leaving off the last three of a copy
  // moves the joint by whole codes.
  while (payload.size() + zeros.size() < BLOCK_MAX_PAYLOAD)
    payload.insert(payload.end(), zeros.begin(), zeros.end() - 3);
  const Bytes file = rawConcat({rawHeaderBlock(), rawBlockHead(3, static_cast<uint32_t>(payload.size())), payload});
  FILE* f = open(file);
  auto ctx = rawNewContext();
  uint8_t status;
  EXPECT_EQ(read_block_record(ctx.get(), f, &status, 0), -1);
  EXPECT_EQ(status, J01_BAD_LENGTH);
  EXPECT_EQ(ctx->block_fill, 0u);
  closeTrackedFile(f);
}

TEST_F(RawReader, MutatedFilesEndWithoutCrashOrHang) {
  std::vector<Bytes> files;
  const std::vector<Bytes> records = rawSampleRecords(120, 31);
  for (RawBlockKind kind : allKinds) files.push_back(rawContainer(kind, records, 3000));
  files.push_back(rawPlainStream(records, 50));
  // The fixed seed gives the same mutations on each run, so a failure can be repeated from its
  // file and mutation number. The low 8 bits are dropped because they repeat soonest in this kind
  // of generator.
  uint32_t x = 12345;
  auto next = [&x](uint32_t range) {
    x = x * 1103515245u + 12345u;
    return (x >> 8) % range;
  };
  int runs = 0;
  for (const Bytes& original : files) {
    for (int m = 0; m < 30; ++m) {
      Bytes b = original;
      switch (m % 3) {
        case 0:  // flipped bytes
          // The XOR value lies between 1 and 255, since 0 would leave the byte as it was.
          for (int i = 0, n = 1 + static_cast<int>(next(6)); i < n; ++i) b[next(static_cast<uint32_t>(b.size()))] ^= static_cast<uint8_t>(1 + next(255));
          break;
        case 1:  // truncated
          // The new size can be 0, so an empty file is possible too.
          b.resize(next(static_cast<uint32_t>(b.size())));
          break;
        case 2:  // extended with noise, or a block head claiming much more
          for (int i = 0, n = 1 + static_cast<int>(next(40)); i < n; ++i) b.push_back(static_cast<uint8_t>(next(256)));
          // The added head states type 4 and 0x07FFFF = 524287 bytes, with only 7 bytes behind it.
          if (next(2)) b.insert(b.end(), {0x04, 0x07, 0xFF, 0xFF, 0xA1, 0x74, 0xF9, 0x60, 0x35, 0x99, 0x00});
          break;
      }
      // The limit grows with the file, and a reader that reaches it without an end of file fails
      // the next check.
      const RawReadLog log = read(b, 20 * b.size() + 1000);
      ASSERT_TRUE(log.ended) << "file " << &original - files.data() << " mutation " << m;
      for (const RawRead& r : log.reads) ASSERT_LE(r.record.size(), size_t{REC_MAX_LEN});
      ++runs;
    }
  }
  // Six files with 30 mutations each; the count shows that no run was left out.
  EXPECT_EQ(runs, 180);
}

TEST_F(RawReader, BlockScanReportsEachHeadOnceAndRemembersWhereNoneFollow) {
  Bytes noise(1000);
  // The noise runs from 5 to 255 and holds no zero. Blocks as short as a and b have zeros in the
  // upper bytes of their length, so the noise cannot imitate their heads.
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>(i * 37 % 251 + 5);
  const Bytes a = rawBlock(RawBlockKind::stored, rawRecord(22, {7}));
  const Bytes b = rawBlock(RawBlockKind::stored, rawRecord(22, {7, 8}));
  FILE* f = open(rawConcat({noise, a, noise, b, noise}));
  auto ctx = rawNewContext();
  uint8_t type = 0xEE;
  uint32_t length = 0;
  // With 0 as the last argument the scan stops at the signature and leaves the block unread; with
  // 1, as further down, it also loads the block.
  ASSERT_EQ(find_block(ctx.get(), f, &type, &length, 0), 1);
  EXPECT_EQ(type, BLOCK_TYPE_STORED);
  EXPECT_EQ(length, a.size() - 4);
  EXPECT_EQ(std::ftell(f), 1004);  // at the signature
  // Two stretches of noise and both blocks lie ahead of this position.
  const long afterB = 2000 + static_cast<long>(a.size() + b.size());
  std::fseek(f, afterB, SEEK_SET);
  EXPECT_EQ(find_block(ctx.get(), f, &type, &length, 0), 0);
  // The scan that found nothing notes the position it started from, as no block head lies between
  // there and the end of the file.
  EXPECT_EQ(ctx->scan_clear_from, afterB);
  std::fseek(f, afterB + 10, SEEK_SET);
  EXPECT_EQ(find_block(ctx.get(), f, &type, &length, 1), 0);
  EXPECT_TRUE(std::feof(f));
  // From the start again: the head reported already is passed over, the one before the clear
  // point is found and read, and then nothing is left.
  std::fseek(f, 0, SEEK_SET);
  ASSERT_EQ(find_block(ctx.get(), f, &type, &length, 1), 1);
  EXPECT_EQ(std::ftell(f), afterB);
  // The one record in this block has 8 bytes, six of frame and a payload of two, which tells it
  // from the 7-byte record in the first block.
  EXPECT_EQ(ctx->block_fill, 8u);
  EXPECT_EQ(ctx->block_format, BLOCK_STORED);
  std::fseek(f, 0, SEEK_SET);
  EXPECT_EQ(find_block(ctx.get(), f, &type, &length, 1), 0);
  EXPECT_TRUE(std::feof(f));
  closeTrackedFile(f);
}

TEST_F(RawReader, PlainStreamBeginningWithZeroBytesIsReadAsPlain) {
  // Three symbols 146 (code 000000000) make the coded file begin 00 00 00, like a container.
  std::vector<Bytes> records;
  for (uint8_t i = 0; i < 20; ++i) records.push_back(rawRecord(static_cast<uint8_t>(10 + i), Bytes(i + 1u, 0x40)));
  // Three 9-bit codes make 27 zero bits, enough to cover the first three bytes. Decoded, they are
  // not STX and so only precede the first record.
  Bytes content = {146, 146, 146};
  for (const Bytes& r : records) content.insert(content.end(), r.begin(), r.end());
  const Bytes file = huffmanCoded(content);
  ASSERT_EQ(Bytes(file.begin(), file.begin() + 3), hexBytes("00 00 00"));
  const RawReadLog log = read(file);
  EXPECT_EQ(log.records(), records);
  EXPECT_EQ(log.statuses(), (std::vector<uint8_t>{J01_SYNC, J01_EOF}));
  EXPECT_EQ(log.reads[0].format, BLOCK_NONE);
}

TEST_F(RawReader, DamagedPlainRecordIsSkippedAndTheOthersFollowInOrder) {
  std::vector<Bytes> records;
  // The payload bytes run from 0x41 to 0x5E and so are never STX, which means that a damaged
  // record offers no false start within its payload.
  for (uint8_t i = 0; i < 30; ++i) records.push_back(rawRecord(static_cast<uint8_t>(i % 2 ? 17 : 15), Bytes(20 + i, 0x41 + i)));
  Bytes content;
  for (size_t i = 0; i < records.size(); ++i) {
    Bytes r = records[i];
    if (i == 12) r[5] ^= 0x10;  // checksum no longer matches
    if (i == 20) r[1] = 0;      // length 0
    content.insert(content.end(), r.begin(), r.end());
  }
  const RawReadLog log = read(huffmanCoded(content));
  std::vector<Bytes> want = records;
  // The higher index goes first; erasing record 12 beforehand would move record 20 to index 19.
  want.erase(want.begin() + 20);
  want.erase(want.begin() + 12);
  EXPECT_EQ(log.records(), want);
  EXPECT_TRUE(log.ended);
  EXPECT_EQ(log.statuses().back(), J01_EOF);
}

TEST_F(RawReader, UncodedStreamReadsWithThePlainRecordReader) {
  const std::vector<Bytes> records = rawSampleRecords(60, 17);
  Bytes stream = {0x55, 0x66};  // bytes before the first STX are skipped
  for (const Bytes& r : records) stream.insert(stream.end(), r.begin(), r.end());
  FILE* f = open(stream);
  auto ctx = rawNewContext();
  std::vector<Bytes> got;
  uint8_t status = 0;
  // The bound keeps a reader that never reports the end of the file from looping for ever; status
  // starts at 0 so that the first test of the loop reads a set value.
  for (int i = 0; i < 200 && status != J01_EOF; ++i) {
    const int type = read_plain_record(ctx.get(), f, &status);
    // A negative type marks a call that gave no record, so raw_rec is copied only after the
    // others.
    if (type >= 0) got.emplace_back(ctx->raw_rec.data, ctx->raw_rec.data + ctx->raw_rec.fill);
  }
  EXPECT_EQ(status, J01_EOF);
  EXPECT_EQ(got, records);
  closeTrackedFile(f);
}

namespace {

// A header block of payload n: the file signature and n - 6 further bytes.
Bytes shortHeaderBlock(uint8_t n, uint8_t fill) {
  // n has to be at least SIGNATURE_SIZE, or the filler count below would turn into a huge number.
  // The callers pass 6 to 10.
  Bytes block = rawBlockHead(BLOCK_TYPE_HEADER, n);
  block.insert(block.end(), file_signature, file_signature + SIGNATURE_SIZE);
  block.insert(block.end(), n - SIGNATURE_SIZE, fill);
  return block;
}

Bytes zlibBlockOf(const Bytes& payloadAfterSignature) {
  // The stated length covers the signature and the given bytes but not the 4 bytes of the head.
  // The data go in as they are, without being compressed, so a test can supply bytes that do not
  // inflate.
  Bytes block = rawBlockHead(BLOCK_TYPE_ZLIB, static_cast<uint32_t>(SIGNATURE_SIZE + payloadAfterSignature.size()));
  block.insert(block.end(), zlib_block_signature, zlib_block_signature + SIGNATURE_SIZE);
  block.insert(block.end(), payloadAfterSignature.begin(), payloadAfterSignature.end());
  return block;
}

}  // namespace

// Recovery from an overlong block length rereads from where the call began, and a resync scan
// from a block that does not decode: neither may meet the same block head again and again.
TEST_F(RawReader, RecoveryAndResynchronisationAlwaysMoveOn) {
  const std::vector<Bytes> records = rawSampleRecords(40, 8);
  const Bytes good = rawBlock(RawBlockKind::zlib, rawConcat({records[0], records[1], records[2]}));
  Bytes undecodable = rawBlock(RawBlockKind::zlib, rawConcat({records[3], records[4], records[5]}));
  // Starting at 14 leaves the head, the signature and the first four bytes of the compressed data
  // intact, so the block is still recognised and fails only while it is decoded.
  for (size_t i = 14; i < undecodable.size(); i += 5) undecodable[i] ^= 0x6C;
  const std::vector<Bytes> tail(records.begin() + 6, records.begin() + 12);
  // 0xC95106 states 13193478 bytes, far more than either file holds.
  const Bytes overlong = rawBlockHead(BLOCK_TYPE_ZLIB, 0xC95106);
  const struct {
    const char* name;
    Bytes file;
  } cases[] = {
      {"41 bytes: an undecodable block, a header block, an overlong length",
       rawConcat({zlibBlockOf({0x1E, 0x1C}), {0x02}, shortHeaderBlock(7, 0x82), overlong,
                  hexBytes("02 79 02 08 01 26 84 1F 02 00 00 00 0D")})},
      {"3 kB: a container whose damaged block is followed by a header block and an overlong length",
       rawConcat({rawHeaderBlock(), good, undecodable, shortHeaderBlock(7, 0), overlong,
                  rawContainer(RawBlockKind::stored, tail)})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    size_t pulled = 0;
    const RawReadLog log = rawReadCounted(c.file, 100000, &pulled);
    EXPECT_TRUE(log.ended);
    // The limit is 64 times the file size, 2624 bytes for the 41-byte file. A reader that kept
    // coming back to the same head would soon pass it.
    EXPECT_LE(pulled, 64 * c.file.size());
  }
  EXPECT_EQ(cases[0].file.size(), 41u);
  // The blocks around the damage are read: the good block's records first, the last
  // container's at the end.
  size_t pulled = 0;
  const std::vector<Bytes> got = rawReadCounted(cases[1].file, 100000, &pulled).records();
  // At least the three records of the good block and the six of the last container must be there;
  // what lies between them is left open.
  ASSERT_GE(got.size(), 3 + tail.size());
  EXPECT_EQ(std::vector<Bytes>(got.begin(), got.begin() + 3), std::vector<Bytes>(records.begin(), records.begin() + 3));
  EXPECT_EQ(std::vector<Bytes>(got.end() - static_cast<long>(tail.size()), got.end()), tail);
}

// Block heads that send the reader back, and a long run of header blocks that every damaged
// plain record inside it would walk again: every byte is taken a bounded number of times.
TEST_F(RawReader, DamagedContainersReadInLinearTime) {
  // Each piece joins a header block, a head stating 589824 bytes or more, a zlib block whose two
  // data bytes cannot be inflated, and 0 to 16 filler bytes. The sizes vary with k, so the pieces
  // do not all have the same length.
  Bytes backAgain = rawHeaderBlock();
  for (int k = 0; k < 300; ++k) {
    const Bytes piece = rawConcat({shortHeaderBlock(6 + k % 5, 0x33), rawBlockHead(2, 0x90000 + k),
                                   zlibBlockOf({0x1E, static_cast<uint8_t>(k)}), Bytes(k % 17, 0x5A)});
    backAgain.insert(backAgain.end(), piece.begin(), piece.end());
  }
  // 2000 header blocks of 10 bytes lead up to a block of unknown type. Walking from each of them
  // to the end would take about 20 million bytes, while the limit for this file of 20022 bytes is
  // about 1.28 million.
  Bytes headerRun = rawHeaderBlock();
  for (int k = 0; k < 2000; ++k) {
    const Bytes header = shortHeaderBlock(6, 0);
    headerRun.insert(headerRun.end(), header.begin(), header.end());
  }
  const Bytes unknownType = rawConcat({rawBlockHead(6, 1), {0}});
  headerRun.insert(headerRun.end(), unknownType.begin(), unknownType.end());
  for (const Bytes& file : {backAgain, headerRun}) {
    size_t pulled = 0;
    const RawReadLog log = rawReadCounted(file, 1000000, &pulled);
    EXPECT_TRUE(log.ended);
    EXPECT_LE(pulled, 64 * file.size()) << file.size() << " bytes";
  }
}

TEST_F(RawReader, BlockSignaturesAreReadNotCompared) {
  const std::vector<Bytes> records = rawSampleRecords(12, 3);
  const std::vector<Bytes> first(records.begin(), records.begin() + 6), second(records.begin() + 6, records.end());
  for (RawBlockKind kind : {RawBlockKind::stored, RawBlockKind::huffman, RawBlockKind::zlib}) {
    SCOPED_TRACE(rawBlockKindName(kind));
    Bytes odd = rawBlock(kind, rawConcat({first[0], first[1], first[2], first[3], first[4], first[5]}));
    // The type byte in the head still tells how the block is coded, so reading must succeed
    // whatever these six bytes hold.
    for (size_t i = 4; i < 10; ++i) odd[i] = static_cast<uint8_t>(0x30 + i);  // another signature
    // The second half is a container of its own, so reading also has to pass from the altered
    // block through another header block.
    const Bytes file = rawConcat({rawHeaderBlock(), odd, rawContainer(kind, second)});
    const RawReadLog log = read(file);
    EXPECT_EQ(log.records(), records);
  }
}
