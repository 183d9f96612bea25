/*
 * Pushes record streams one byte at a time through the framer, the container stage and the whole
 * byte-feed reader, and checks the records and status codes that come back. Most tests go through
 * feedAll, which hands in a byte and then keeps calling without new input while the reader says
 * more is waiting. Damaged streams are judged against the records that were written or against the
 * file reader's result on the same bytes. Random damage comes from generators with fixed seeds, so
 * a failing case can be repeated.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "rawdata/library_control.h"
#include "rawdata/raw_reader.h"
#include "rawdata/record_framer.h"
#include "tests/support/raw_container_builder.h"
#include "tests/support/raw_read_helpers.h"

namespace {

struct FeedLog {
  std::vector<Bytes> records;
  size_t calls = 0;
  bool drained = true;  // every "more" was worked off within the call limit
};

// Pushes every byte, then works off what waits, as a caller of the byte-feed reader does.
FeedLog feedAll(const Bytes& bytes, size_t maxDrain = 100000) {
  auto ctx = rawNewContext();
  FeedLog log;
  // A positive result means a complete record lies in raw_rec. It is copied at once, because the
  // next call works on the same context and may overwrite it.
  auto take = [&](int type) {
    if (type > 0) log.records.emplace_back(ctx->raw_rec.data, ctx->raw_rec.data + ctx->raw_rec.fill);
  };
  for (uint8_t b : bytes) {
    uint8_t status, more = 0;
    take(feed_byte_ex(ctx.get(), b, &status, 1, &more));
    ++log.calls;
    for (size_t i = 0; more; ++i, ++log.calls) {
      // The limit applies to the extra calls for one input byte, not to the whole stream. A reader
      // that never stops asking for more ends the run with drained false instead of hanging the
      // test.
      if (i == maxDrain) return log.drained = false, log;
      // The fourth argument is 0 here, so no byte is pushed and the 0 passed as data is only a
      // filler.
      take(feed_byte_ex(ctx.get(), 0, &status, 0, &more));
    }
  }
  return log;
}

class FeedReader : public ::testing::Test {
 protected:
  void SetUp() override { lib_open(); }
  void TearDown() override { lib_close(); }
};

}  // namespace

TEST_F(FeedReader, FramerReturnsEachRecordOnTheByteThatCompletesIt) {
  const Bytes a = rawRecord(22, {1, 2, 3}), b = rawRecord(27, Bytes(300, 0x44));
  Bytes badSum = rawRecord(15, {9});
  // Changes a byte behind the length and type without updating the checksum, so the frame keeps
  // its shape and fails on the checksum alone.
  badSum[3] ^= 1;
  Bytes stream = badSum;
  stream.insert(stream.end(), a.begin(), a.end());
  stream.insert(stream.end(), b.begin(), b.end());
  for (int huffman : {0, 1}) {
    SCOPED_TRACE(huffman);
    const Bytes input = huffman ? huffmanCoded(stream) : stream;
    rec_framer_t fr;
    framer_reset(&fr);
    rec_buf_t out;
    std::vector<int> results;
    std::vector<uint8_t> statuses;
    std::vector<Bytes> records;
    for (uint8_t byte : input) {
      uint8_t status;
      const int t = frame_record(&fr, byte, &status, huffman, &out);
      // Zero means nothing is finished yet, a positive value is a record type and a negative one
      // is a report explained by the status. Both kinds are logged in order, which pins down when
      // each one appears.
      if (t != 0) results.push_back(t), statuses.push_back(status);
      if (t > 0) records.emplace_back(out.data, out.data + out.fill);
    }
    // The bad checksum drops only its STX; the sync symbol closes a coded stream.
    std::vector<int> want = {-1, 22, 27};
    std::vector<uint8_t> wantStatus = {J01_BAD_CHECKSUM, J01_OK, J01_OK};
    if (huffman) want.push_back(-1), wantStatus.push_back(J01_SYNC);
    EXPECT_EQ(results, want);
    EXPECT_EQ(statuses, wantStatus);
    EXPECT_EQ(records, (std::vector<Bytes>{a, b}));
    EXPECT_LE(fr.fill, 4098);
  }
}

TEST_F(FeedReader, FramerWindowStaysBoundedOnFramesThatKeepFailing) {
  // A coded run of STX bytes: every frame states length 2, each byte adds more than it drops.
  const Bytes input = huffmanCoded(Bytes(30000, 0x02));
  rec_framer_t fr;
  framer_reset(&fr);
  rec_buf_t out;
  size_t failures = 0;
  for (uint8_t byte : input) {
    uint8_t status;
    const int t = frame_record(&fr, byte, &status, 1, &out);
    ASSERT_LE(t, 0);
    ASSERT_LE(fr.fill, 4095);
    failures += t < 0 && status == J01_BAD_LENGTH;
  }
  // Shows that the failing path really ran often; without it the bounds above would also hold for
  // a framer that rejected nothing.
  EXPECT_GT(failures, 1000u);
}

TEST_F(FeedReader, EveryLayoutReadsBackByteByByte) {
  const std::vector<Bytes> records = rawSampleRecords(400, 13);
  const RawBlockKind kinds[] = {RawBlockKind::stored, RawBlockKind::huffman, RawBlockKind::zlib,
                                RawBlockKind::bzip2, RawBlockKind::bzip2Stripped};
  for (RawBlockKind kind : kinds) {
    SCOPED_TRACE(rawBlockKindName(kind));
    // The stripped bzip2 layout is compared with rawRestoredFromStripped of each record, since the
    // reader returns rebuilt records there; the other layouts must return the written bytes
    // unchanged.
    const FeedLog log = feedAll(rawContainer(kind, records));
    ASSERT_TRUE(log.drained);
    ASSERT_EQ(log.records.size(), records.size());
    for (size_t i = 0; i < records.size(); ++i)
      ASSERT_EQ(log.records[i], kind == RawBlockKind::bzip2Stripped ? rawRestoredFromStripped(records[i]) : records[i]) << i;
  }
  const FeedLog plain = feedAll(rawPlainStream(records, 100));
  EXPECT_EQ(plain.records, records);

  auto ctx = rawNewContext();  // uncoded records through feed_byte
  std::vector<Bytes> got;
  for (const Bytes& r : records)
    for (uint8_t b : r) {
      uint8_t status;
      if (feed_byte(ctx.get(), b, &status) > 0) got.emplace_back(ctx->raw_rec.data, ctx->raw_rec.data + ctx->raw_rec.fill);
    }
  EXPECT_EQ(got, records);
}

TEST_F(FeedReader, ContainerStageReportsBadBlocks) {
  auto ctx = rawNewContext();
  ctx->plain_mode = 0;
  ctx->expect_header = 0;
  const struct {
    const char* name;
    Bytes block;
    uint8_t status;
  } cases[] = {
      {"unknown type", rawConcat({rawBlockHead(6, 1), {0}}), J01_BAD_TYPE},
      {"length beyond the accumulation", rawBlockHead(4, 0x80000), J01_BZIP2_FAILED},
      {"shorter than its signature", rawConcat({rawBlockHead(4, 3), hexBytes("A1 74 F9")}), J01_BAD_LENGTH},
      {"zlib damage", rawConcat({rawBlockHead(2, 10), hexBytes("C2 EA B4 D8 BE F1 01 02 03 04")}), J01_ZLIB_FAILED},
      {"bzip2 damage", rawConcat({rawBlockHead(1, 5), hexBytes("42 5A 68 31 00")}), J01_BZIP2_FAILED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a newly initialised context. The two fields are assigned after
    // expand_init, so that its own settings cannot replace them.
    expand_init(ctx.get());
    ctx->plain_mode = 0;
    ctx->expect_header = 0;
    uint8_t status = 0, more;
    // Each call overwrites status, so the check below sees the answer to the block's last byte.
    // The oversized length, for instance, must be refused on the last byte of the head, with no
    // payload sent.
    for (uint8_t b : c.block) feed_block_byte(ctx.get(), b, &status, 1, &more);
    EXPECT_EQ(status, c.status);
  }
}

TEST_F(FeedReader, BlockSignaturesAreReadNotCompared) {
  const Bytes record = rawRecord(22, {1, 2, 3});
  for (RawBlockKind kind : {RawBlockKind::stored, RawBlockKind::huffman, RawBlockKind::zlib}) {
    SCOPED_TRACE(rawBlockKindName(kind));
    Bytes block = rawBlock(kind, record);
    // The signature follows the four bytes of the block head. Flipping all eight bits guarantees a
    // different value, and the record must still come out.
    block[4] ^= 0xFF;  // the signature's first byte
    const FeedLog log = feedAll(rawConcat({rawHeaderBlock(), block}));
    EXPECT_EQ(log.records, std::vector<Bytes>{record});
  }
}

TEST_F(FeedReader, MutatedInputEndsWithoutCrashOrEndlessWork) {
  const std::vector<Bytes> records = rawSampleRecords(80, 41);
  std::vector<Bytes> files = {rawContainer(RawBlockKind::zlib, records, 3000),
                              rawContainer(RawBlockKind::bzip2Stripped, records, 3000),
                              rawContainer(RawBlockKind::huffman, records, 3000),
                              rawPlainStream(records, 30)};
  uint32_t x = 99;
  auto next = [&x](uint32_t range) {
    x = x * 1103515245u + 12345u;
    // Drops the low eight bits, which repeat after short periods in a generator of this kind. The
    // result lies in 0 to range - 1, so range must not be 0.
    return (x >> 8) % range;
  };
  for (size_t f = 0; f < files.size(); ++f) {
    for (int m = 0; m < 12; ++m) {
      Bytes b = files[f];
      if (m % 2 == 0) {
        // The mask is 1 to 255 and never 0, so each hit changes its byte, though a second hit on
        // the same position may restore it.
        for (int i = 0; i < 4; ++i) b[next(static_cast<uint32_t>(b.size()))] ^= static_cast<uint8_t>(1 + next(255));
      } else {
        // The new size is below the old one, so at least one byte is lost; the 30 random bytes
        // then follow the cut, often in the middle of a block.
        b.resize(next(static_cast<uint32_t>(b.size())));
        for (int i = 0; i < 30; ++i) b.push_back(static_cast<uint8_t>(next(256)));
      }
      const FeedLog log = feedAll(b, 4 * b.size() + 1000);
      ASSERT_TRUE(log.drained) << "file " << f << " mutation " << m;
      for (const Bytes& r : log.records) ASSERT_LE(r.size(), size_t{REC_MAX_LEN});
    }
  }
}

namespace {

// Uncoded records pushed through feed_byte, then zero bytes as a live stream's next bytes: each
// settles a frame still whole in the framer's window.
std::vector<Bytes> feedUncoded(Bytes bytes) {
  bytes.resize(bytes.size() + 64, 0);
  auto ctx = rawNewContext();
  std::vector<Bytes> got;
  for (uint8_t b : bytes) {
    uint8_t status;
    if (feed_byte(ctx.get(), b, &status) > 0) got.emplace_back(ctx->raw_rec.data, ctx->raw_rec.data + ctx->raw_rec.fill);
  }
  return got;
}

// Records with one of them damaged before coding: a checksum byte, a length byte or the ETX.
std::vector<Bytes> withDamagedRecord(std::vector<Bytes> records, size_t at, size_t offset) {
  Bytes& r = records[at];
  // An offset past the end falls back to the last byte, and the nonzero mask guarantees that the
  // byte changes.
  r[offset < r.size() ? offset : r.size() - 1] ^= 0x5A;
  return records;
}

}  // namespace

TEST_F(FeedReader, PlainStreamKeepsEveryRecordAfterADamagedOne) {
  const std::vector<Bytes> records = rawSampleRecords(200, 7);
  const size_t at = 90;
  const struct {
    const char* name;
    size_t offset;
    bool kept;  // the damage passes the readers' tests (the ETX is not checked)
  } cases[] = {
      {"checksum", records[at].size() - 2, false},
      {"length", 1, false},
      {"payload", 5, false},
      {"ETX", records[at].size() - 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Bytes> damaged = withDamagedRecord(records, at, c.offset);
    // Starts from the damaged list because a changed ETX does not stop a record: it is expected
    // back with the wrong ETX in place. In the other cases the record is removed and all its
    // neighbours must remain.
    std::vector<Bytes> want = damaged;
    if (!c.kept) want.erase(want.begin() + static_cast<long>(at));
    const FeedLog log = feedAll(rawPlainStream(damaged, 50));
    ASSERT_TRUE(log.drained);
    EXPECT_EQ(log.records.size(), want.size());
    EXPECT_TRUE(log.records == want);
    Bytes uncoded;
    for (const Bytes& r : damaged) uncoded.insert(uncoded.end(), r.begin(), r.end());
    const std::vector<Bytes> plain = feedUncoded(uncoded);
    EXPECT_EQ(plain.size(), want.size());
    // Comparing inside EXPECT_TRUE keeps a failure from printing whole record lists; the size
    // check before it gives the useful number.
    EXPECT_TRUE(plain == want);
  }
}

namespace {

// The records of got that equal one of the records written, in their order.
std::vector<Bytes> soundRecords(const std::vector<Bytes>& got, const std::vector<Bytes>& written) {
  std::vector<Bytes> out;
  for (const Bytes& r : got)
    if (std::find(written.begin(), written.end(), r) != written.end()) out.push_back(r);
  return out;
}

// Tests for a subsequence: {r1, r3} lies within {r1, r2, r3}, but {r3, r1} does not. Stepping past
// each match makes a repeated record need a second occurrence, and an empty part passes.
bool inOrderWithin(const std::vector<Bytes>& part, const std::vector<Bytes>& whole) {
  auto at = whole.begin();
  for (const Bytes& r : part) {
    at = std::find(at, whole.end(), r);
    if (at == whole.end()) return false;
    ++at;
  }
  return true;
}

}  // namespace

// The file reader on the same bytes is the reference. It now and then takes damaged bytes for a
// block and loses the stream behind them; the byte-feed reader keeps at least its sound records.
TEST_F(FeedReader, DamagedPlainStreamGivesTheFileReadersRecords) {
  const std::vector<Bytes> records = rawSampleRecords(150, 23);
  uint32_t x = 2024;
  auto next = [&x](uint32_t range) {
    x = x * 1103515245u + 12345u;
    return (x >> 8) % range;
  };
  const int mutations = 120;
  size_t lost = 0;
  int differing = 0;
  for (int m = 0; m < mutations; ++m) {
    SCOPED_TRACE(m);
    std::vector<Bytes> damaged = records;
    for (int i = 0; i < 3; ++i) {
      Bytes& r = damaged[next(static_cast<uint32_t>(damaged.size()))];
      r[next(static_cast<uint32_t>(r.size()))] ^= static_cast<uint8_t>(1 + next(255));
    }
    Bytes stream = rawPlainStream(damaged, 40);
    if (m % 2) stream[next(static_cast<uint32_t>(stream.size()))] ^= static_cast<uint8_t>(1 + next(255));
    size_t pulled = 0;
    const RawReadLog file = rawReadCounted(stream, 100000, &pulled);
    ASSERT_TRUE(file.ended);
    const FeedLog fed = feedAll(stream);
    ASSERT_TRUE(fed.drained);
    // One-sided on purpose: the byte-feed reader may return more than the file reader, but not
    // miss or reorder a sound record. Records the file reader returned in altered form are
    // filtered out first.
    EXPECT_TRUE(inOrderWithin(soundRecords(file.records(), records), fed.records));
    differing += fed.records != file.records();
    // The min keeps the unsigned subtraction from wrapping when the file reader returns more
    // records than were written.
    lost += records.size() - std::min(records.size(), file.records().size());
  }
  // With 120 mutations the integer division allows two streams on which the readers differ.
  EXPECT_LE(differing, mutations / 50);
  EXPECT_GT(lost, size_t{mutations});  // the damage is read as damage
}
