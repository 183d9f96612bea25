/*
 * Tests the conversion of a raw receiver stream to observation text in two forms, to GPS and
 * GLONASS navigation text and to a container. Synthetic records are joined into a plain stream or
 * a block container and passed through streamConvert, then the text is parsed by the test readers
 * or split into lines and compared with the values that went in. The stop-flag test instead drives
 * stream_init, stream_feed and stream_finish on one context with a collecting callback, and
 * another test runs the raw2rinex program on files. The fixture opens the library before a test
 * body and closes it afterwards. Headers carry a run date, so it is masked where two whole texts
 * are compared.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "rawdata/library_control.h"
#include "rawdata/stream_converter.h"
#include "tests/support/codec_records.h"
#include "tests/support/orbit_builders.h"
#include "tests/support/raw_container_builder.h"
#include "tests/support/rec27_records.h"
#include "tests/support/rinex_reader.h"
#include "tests/support/stream_output.h"
#include "tests/support/survey_raw_records.h"
#include "tests/support/test_paths.h"

namespace {

const std::vector<std::string> kTypes = {"S1", "S2", "L1", "L2", "C1", "C2", "P1", "P2"};
// Column numbers into a parsed epoch's observations, in the order of kTypes: C1 is 4 and P2 is 7.
// They hold only while the file lists its types in that order.
enum { S1, S2, L1, L2, C1, C2, P1, P2 };

struct Output {
  std::string bytes;
  int calls = 0;
  int stopAt = 0;  // the call that sets the stop flag; 0 never
};

// The bytes are appended before the flag is raised, so the piece that stops the work is kept. The
// counter is already 1 at the first comparison, which is why a stopAt of 0 never matches.
void collect(void* user, const uint8_t* bytes, uint8_t* stop, uint32_t length) {
  Output* out = static_cast<Output*>(user);
  out->bytes.append(reinterpret_cast<const char*>(bytes), length);
  if (++out->calls == out->stopAt) *stop = 1;
}

// A piece of 0 feeds the whole input at once; another value is the number of bytes per feed.
Converted convert(const Bytes& input, uint8_t mode, size_t piece = 0) {
  return streamConvert(input, mode, piece);
}

Bytes asBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Tests rely on the order of records: index 0 is the ionosphere record, 1 the ephemeris, and epoch
// i sits at i + 2. In epochs and raws the same index means the same epoch.
struct Fixture {
  std::vector<Epoch27> epochs;
  std::vector<Bytes> raws;        // records 27 as a receiver gives them
  std::vector<Bytes> records;     // the ionosphere record, an ephemeris, the compressed epochs
};

Fixture receiverRecords(int count, uint32_t seed = 41) {
  Fixture f;
  Rec27Stream stream(seed, 302400000, 1000);
  for (int i = 0; i < count; ++i) {
    // The argument is true at indices 3, 10, 17 and so on, so a run of four or more epochs has
    // both kinds.
    f.epochs.push_back(stream.next(i % 7 == 3));
    f.raws.push_back(rec27Raw(f.epochs.back()));
  }
  IonoUtcRec iono{};
  iono.param[0] = 1.0e-8;
  iono.param[4] = 90112;
  iono.param[11] = 18;
  iono.param[12] = 2200;
  iono.param[13] = 405504;
  f.records.push_back(rawIonoUtc15(iono));
  f.records.push_back(rawEphemeris21(gpsEph(5, 302400, 0.01)));
  // The epochs are compressed as one sequence, a record for each, so 30 epochs make 32 records in
  // all.
  for (const Bytes& r : rec27CompressAll(f.raws, 0, 0, 0)) f.records.push_back(r);
  return f;
}

class StreamConverter : public ::testing::Test {
 protected:
  void SetUp() override { lib_open(); }
  void TearDown() override { lib_close(); }
};

}  // namespace

// Both input layouts, fed whole and in pieces of 1, 7 and 4096 bytes, give the same output in
// every mode.
TEST_F(StreamConverter, PiecesGiveTheOutputOfOneFeed) {
  const Fixture f = receiverRecords(40);
  const Bytes inputs[] = {rawContainer(RawBlockKind::bzip2Stripped, f.records, 8000),
                          rawPlainStream(f.records)};
  for (const Bytes& input : inputs) {
    for (uint8_t mode : {STREAM_OBS_RINEX, STREAM_OBS_COMPACT, STREAM_GPS_NAV, STREAM_CONTAINER}) {
      SCOPED_TRACE(testing::Message() << "mode " << int(mode) << ", " << input.size() << " bytes");
      const Converted whole = convert(input, mode);
      // Without this check two empty outputs would compare equal below and the test would prove
      // nothing.
      EXPECT_FALSE(whole.text.empty());
      EXPECT_EQ(whole.refused, 0u);
      for (size_t piece : {1, 7, 4096}) {
        const Converted parts = convert(input, mode, piece);
        EXPECT_EQ(withoutRunDate(parts.text), withoutRunDate(whole.text)) << "pieces of " << piece;
        EXPECT_EQ(parts.written, whole.written);
      }
    }
  }
}

// The observation text reads back as the records state it, in both forms; the container the
// converter writes converts again to the same text.
TEST_F(StreamConverter, ObservationsReadBackAsTheRecordsSayThem) {
  const Fixture f = receiverRecords(40);
  const Bytes input = rawPlainStream(f.records);
  const Converted plain = convert(input, STREAM_OBS_RINEX);
  const Converted compact = convert(input, STREAM_OBS_COMPACT);
  // The ionosphere record and the ephemeris are read but not counted here: 42 records go in and 40
  // epochs come out. In container mode, further down, all 42 count.
  EXPECT_EQ(plain.written, 40u);
  // Shows that the mask really changes the text, so the comparisons made with it do not depend on
  // when the test runs.
  EXPECT_NE(withoutRunDate(plain.text), plain.text);
  // The date fills the 20 columns just before this label; once masked they are blanks.
  EXPECT_NE(withoutRunDate(compact.text).find(std::string(20, ' ') + "CRINEX PROG / DATE"),
            std::string::npos);
  RinexFile a = readRinexObs(plain.text);
  RinexFile b = readCompactRinex(compact.text);
  ASSERT_TRUE(a.error.empty()) << a.error;
  ASSERT_TRUE(b.error.empty()) << b.error;
  EXPECT_EQ(a.types, kTypes);
  ASSERT_EQ(a.epochs.size(), f.epochs.size());
  ASSERT_EQ(b.epochs.size(), f.epochs.size());
  int checked = 0;
  for (size_t i = 0; i < f.epochs.size(); ++i) {
    const RinexEpoch &x = a.epochs[i], &y = b.epochs[i];
    ASSERT_EQ(x.sats, y.sats) << i;
    // Epoch times are in milliseconds of the week and the text gives seconds of the minute:
    // 302400000 becomes 302400 s, which leaves 0. The tolerance fits the seven decimals of a RINEX
    // epoch line.
    EXPECT_NEAR(x.second, std::fmod(f.epochs[i].time / 1000.0, 60.0), 1e-7) << i;
    // Row of the satellite in the parsed epoch. Satellites of systems other than 0 and 2 have no
    // row, so the skip below must come before the increment or later satellites would be compared
    // with the wrong row.
    size_t s = 0;
    for (const Sat27& sat : f.epochs[i].sats) {
      if (sat.system != 0 && sat.system != 2) continue;
      const Signal27& g = sat.signals[0];
      for (int t = 0; t < 8; ++t) EXPECT_EQ(x.obs[s][t].value, y.obs[s][t].value) << i << t;
      if (g.type == 0 && g.byte2 == 0) {
        // The range is counted in 1/128 m and the text keeps three decimals, so rounding may move
        // it by 0.0005; the tolerance is a little wider. The strength is in tenths, which three
        // decimals hold exactly.
        EXPECT_NEAR(x.obs[s][C1].value, g.range / 128.0, 0.00051) << i;
        EXPECT_NEAR(x.obs[s][S1].value, g.strength / 10.0, 1e-9) << i;
        ++checked;
      }
      ++s;
    }
  }
  // The value checks above run only for some first signals. Requiring more than one match per
  // epoch on average keeps the test from passing with nothing compared.
  EXPECT_GT(checked, 40);

  const Converted container = convert(input, STREAM_CONTAINER);
  EXPECT_EQ(container.written, f.records.size());
  EXPECT_EQ(withoutRunDate(convert(asBytes(container.text), STREAM_OBS_RINEX).text),
            withoutRunDate(plain.text));
  EXPECT_EQ(withoutRunDate(convert(asBytes(container.text), STREAM_OBS_COMPACT).text),
            withoutRunDate(compact.text));
}

TEST_F(StreamConverter, GpsNavigationHeaderFromTheFirstIonosphereRecord) {
  const Fixture f = receiverRecords(2);
  const std::string text = convert(rawPlainStream(f.records), STREAM_GPS_NAV).text;
  std::vector<std::string> lines;
  // Splits the text at newlines. Characters after the last newline are dropped, so an unfinished
  // last line would show as a missing line.
  for (size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
    lines.push_back(text.substr(at, nl - at));
  // Six header lines and eight for the one ephemeris. Three of the six come from the ionosphere
  // record; the last case of this test, without it, has three.
  ASSERT_EQ(lines.size(), 6u + 8u);
  EXPECT_EQ(lines[0].substr(60), "RINEX VERSION / TYPE");
  // The type field is 20 columns wide, so the title is cut after "DA". Labels start at column 60,
  // counted from zero, and are padded to 20 characters.
  EXPECT_EQ(lines[0].substr(20, 20), "N: GPS NAVIGATION DA");
  EXPECT_EQ(lines[2].substr(60), "ION ALPHA           ");
  EXPECT_EQ(lines[5].substr(60), "END OF HEADER       ");
  EXPECT_EQ(lines[6].substr(0, 2), " 5");

  // An ephemeris before any ionosphere record: the header closes without it.
  std::vector<Bytes> navFirst = {f.records[1], f.records[0], f.records[1]};
  const std::string second = convert(rawPlainStream(navFirst), STREAM_GPS_NAV).text;
  // The first ephemeris has closed the header, so the ionosphere record that follows it can no
  // longer add its lines.
  EXPECT_EQ(second.find("ION ALPHA"), std::string::npos);
  EXPECT_NE(second.find("END OF HEADER"), std::string::npos);
  // No navigation record at all: the header alone.
  const std::string empty = convert(rawPlainStream({f.records[2]}), STREAM_GPS_NAV).text;
  EXPECT_EQ(std::count(empty.begin(), empty.end(), '\n'), 3);
}

TEST_F(StreamConverter, GlonassNavigationFromRecords28) {
  GloEphRec eph{};
  eph.subType = 2;
  eph.slot = 12;
  eph.word11 = 1000;  // day of the four-year interval
  eph.byte13 = 40;    // 900 s units
  eph.values[0] = 12345000.0;
  eph.values[10] = 1.5e-5;
  const Fixture f = receiverRecords(1);
  // The same GLONASS record goes in twice, between records this mode has no use for. Both copies
  // are written, as repeated ephemerides are not dropped here.
  std::vector<Bytes> records = {f.records[0], rawGlonass28(eph), f.records[2], rawGlonass28(eph)};
  const std::string text = convert(rawPlainStream(records), STREAM_GLONASS_NAV).text;
  std::vector<std::string> lines;
  for (size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
    lines.push_back(text.substr(at, nl - at));
  ASSERT_EQ(lines.size(), 3u + 2 * 4u);
  EXPECT_EQ(lines[0].substr(20, 26), "G: GLONASS NAVIGATION DATA");
  EXPECT_EQ(lines[2].substr(60), "END OF HEADER       ");
  EXPECT_EQ(lines[3].substr(0, 2), "12");
  // 1.5e-5 turns negative and is normalised to a fraction below one without a leading zero,
  // -.15D-04, in 19 columns.
  EXPECT_EQ(lines[3].substr(22, 19), " -.150000000000D-04");  // the clock bias is written -tau
  EXPECT_EQ(lines[4].substr(3, 19), "  .123450000000D+05");  // X in km
  EXPECT_EQ(lines[7], lines[3]);
}

// A record that fails its checksum does not end the reading: the framer goes on at the next STX.
// (A false STX inside it that frames a compressed type, which carries no checksum the framer
// could test, may take a following record or two with it.)
TEST_F(StreamConverter, AFramingFailureResynchronises) {
  const Fixture f = receiverRecords(12);
  std::vector<Bytes> raws = f.raws;
  // One flipped bit in the fifth record spoils its checksum. The uncompressed records are used
  // because their framing tests it.
  raws[4][20] ^= 0x10;  // a plain record 27 is checksum-tested
  for (const Bytes& input : {rawPlainStream(raws), rawContainer(RawBlockKind::stored, raws)}) {
    const Converted c = convert(input, STREAM_OBS_RINEX);
    RinexFile r = readRinexObs(c.text);
    ASSERT_TRUE(r.error.empty()) << r.error;
    // Of 12 epochs the damaged one is lost, which leaves 11 at most; a false frame may take two
    // more, which leaves 9. The last epoch must still be there, as proof that reading went on to
    // the end.
    EXPECT_GE(r.epochs.size(), 9u);
    EXPECT_LE(r.epochs.size(), 11u);
    ASSERT_FALSE(r.epochs.empty());
    EXPECT_NEAR(r.epochs.back().second, std::fmod(f.epochs.back().time / 1000.0, 60.0), 1e-7);
  }
}

// A block longer than one output piece is read whole.
TEST_F(StreamConverter, ABlockLongerThanAnOutputPieceIsReadWhole) {
  const Fixture f = receiverRecords(150);
  const Bytes big = rawContainer(RawBlockKind::bzip2Stripped, f.records, 1 << 19);
  size_t stripped = 0;
  for (const Bytes& r : f.records) stripped += rawStripped(r).size();
  // Guards the premise: if the records shrank or the output room grew, the block would no longer
  // exceed one piece and the test would pass without testing it.
  ASSERT_GT(stripped, STREAM_OUT_ROOM);
  const Converted c = convert(big, STREAM_OBS_RINEX);
  EXPECT_EQ(c.written, 150u);
  EXPECT_EQ(c.refused, 0u);
}

TEST_F(StreamConverter, TheStopFlagEndsTheWorkAtOnce) {
  const Fixture f = receiverRecords(10);
  const Bytes input = rawPlainStream(f.records);
  auto ctx = std::make_unique<stream_ctx_t>();
  stream_init(ctx.get());
  Output out;
  // The callback raises the flag at its second call only. The later feed and finish must therefore
  // return 1 from what the context remembers, since a third call would not raise it again.
  out.stopAt = 2;
  EXPECT_EQ(stream_feed(ctx.get(), input.data(), static_cast<uint32_t>(input.size()), &out,
                        collect, STREAM_OBS_RINEX),
            1);
  EXPECT_EQ(out.calls, 2);
  // Kept to show that feeding the same input again after the stop reads no further record.
  const uint32_t records = ctx->records;
  EXPECT_EQ(records, 4u);  // the ionosphere record, the ephemeris and two epochs
  EXPECT_EQ(stream_feed(ctx.get(), input.data(), static_cast<uint32_t>(input.size()), &out,
                        collect, STREAM_OBS_RINEX),
            1);
  EXPECT_EQ(stream_finish(ctx.get(), &out, collect, STREAM_OBS_RINEX), 1);
  EXPECT_EQ(out.calls, 2);
  EXPECT_EQ(ctx->records, records);
}

// The program on the converter: what it writes reads back as the records say, in both forms.
TEST_F(StreamConverter, Raw2rinexWritesTheFilesOfTheStream) {
  const Fixture f = receiverRecords(30);
  TempDir dir;
  const Bytes raw = rawContainer(RawBlockKind::bzip2Stripped, f.records);
  writeWholeFile(dir.file("in.j01"), std::string(raw.begin(), raw.end()));
  const std::string tool = binaryPath("raw2rinex");
  // Both streams of the program go to files in the temporary directory, so its messages can be
  // compared word for word. A new run overwrites them.
  const std::string quiet = " >" + dir.file("stdout") + " 2>" + dir.file("stderr");
  const auto run = [&](const std::string& args) {
    return std::system((tool + " " + args + quiet).c_str());
  };
  ASSERT_EQ(run(dir.file("in.j01") + " " + dir.file("out")), 0);
  // The 32 records are the ionosphere record, one ephemeris and 30 epochs.
  EXPECT_EQ(readWholeFile(dir.file("stdout")),
            dir.file("in.j01") + ": " + std::to_string(raw.size()) + " bytes, 32 records, " +
                "30 epochs to " + dir.file("out.obs") + ", 1 ephemerides to " +
                dir.file("out.nav") + "\n");
  const std::string obs = readWholeFile(dir.file("out.obs"));
  EXPECT_EQ(withoutRunDate(obs), withoutRunDate(convert(raw, STREAM_OBS_RINEX).text));
  RinexFile a = readRinexObs(obs);
  ASSERT_TRUE(a.error.empty()) << a.error;
  EXPECT_EQ(a.epochs.size(), 30u);
  EXPECT_NE(readWholeFile(dir.file("out.nav")).find("END OF HEADER"), std::string::npos);

  // With --crx the observation file takes the suffix .crx instead of .obs; its values must equal
  // those of the plain file exactly.
  ASSERT_EQ(run("--crx " + dir.file("in.j01") + " " + dir.file("c")), 0);
  RinexFile b = readCompactRinex(readWholeFile(dir.file("c.crx")));
  ASSERT_TRUE(b.error.empty()) << b.error;
  ASSERT_EQ(b.epochs.size(), a.epochs.size());
  for (size_t i = 0; i < a.epochs.size(); ++i) {
    ASSERT_EQ(b.epochs[i].sats, a.epochs[i].sats);
    for (size_t s = 0; s < a.epochs[i].obs.size(); ++s)
      for (size_t t = 0; t < kTypes.size(); ++t)
        EXPECT_EQ(b.epochs[i].obs[s][t].value, a.epochs[i].obs[s][t].value);
  }

  // A file it cannot read: a message, status 1, no output left behind.
  const std::string missing = dir.file("missing.j01");
  EXPECT_NE(run(missing + " " + dir.file("none")), 0);
  EXPECT_EQ(readWholeFile(dir.file("stderr")),
            "raw2rinex: cannot read " + missing + ": No such file or directory\n");
  // A directory exists but cannot be read as a file, so this failure carries a different system
  // message from the missing file.
  EXPECT_NE(run(dir.path() + " " + dir.file("none")), 0);
  EXPECT_EQ(readWholeFile(dir.file("stderr")),
            "raw2rinex: cannot read " + dir.path() + ": Is a directory\n");
  EXPECT_FALSE(std::ifstream(dir.file("none.obs")).good());
  EXPECT_FALSE(std::ifstream(dir.file("none.nav")).good());
}

// GPS records 17, plain and compressed, read back from the RINEX as the raw loader gives them,
// within the records' scales: strengths in tenths (L2 in whole dB-Hz), the writer's phase sign.
TEST_F(StreamConverter, Records17ReadBackAsTheRawLoaderGivesThem) {
  EphRec eph = gpsEph(5, 302400, 0.01);
  std::vector<Bytes> plain = {rawEphemeris21(eph)};
  for (int i = 0; i < 12; ++i) {
    EpochRec e{};
    e.time = 302400000.0 + 1000.0 * i;
    e.clock = 0.125;
    e.satCount = 4;
    for (int k = 0; k < 4; ++k) {
      SatObs& s = e.sats[k];
      s.tableIndex = static_cast<uint8_t>(3 + 5 * k);
      // Bit 0x02 is set for the second satellite of the seventh epoch alone; it must come back as
      // the loss-of-lock digit 1 on L1 and as 0 elsewhere.
      s.flags = obsL2Present | 0x10 | (i == 6 && k == 1 ? 0x02 : 0);
      s.codeType = 0x08;
      s.rawElevation = static_cast<uint16_t>(20 + 10 * k);
      s.rawAzimuth = static_cast<uint16_t>(40 * k);
      s.l1Snr = 40.25 + k;
      // The last term is 1/128 m, the smallest step of the record's range, so a coarser scale on
      // the way would show.
      s.l1Code = 21000000.0 + 1000.0 * k + i * 0.5 + 0.0078125;
      s.l1Phase = 110000000.0 + 5000.0 * k + i * 2.5 + 0.25;
      s.doppler = 0;
      s.l2Snr = 35.75 + k;
      s.l2Phase = 86000000.0 + 4000.0 * k + i * 2.0;
      s.l2CodeOffset = 1.5 + 0.25 * k;
    }
    plain.push_back(rawObservation17(e));
  }
  // Plain and compressed records must meet the same expectations, which shows that the compression
  // loses nothing the text can hold.
  for (const std::vector<Bytes>& records : {plain, codecEncodeAll(plain)}) {
    const Bytes file = rawContainer(RawBlockKind::bzip2Stripped, records);
    RawStationLoad load;
    // The count is of epochs; the ephemeris at the front is not in it. Together with the size
    // check below it keeps the index i within the parsed epochs.
    ASSERT_EQ(load.load(file), 12);
    const Converted c = convert(file, STREAM_OBS_RINEX);
    EXPECT_EQ(c.refused, 0u);
    RinexFile r = readRinexObs(c.text);
    ASSERT_TRUE(r.error.empty()) << r.error;
    ASSERT_EQ(r.epochs.size(), 12u);
    int i = 0;
    for (const EpochRec* e = load.head(); e; e = e->next, ++i) {
      ASSERT_TRUE(expectEpochAsLoaded(r.epochs[i], *e, 0.1)) << i;
      for (int k = 0; k < e->satCount; ++k) {
        const SatObs& s = e->sats[k];
        const std::vector<RinexObs>& o = r.epochs[i].obs[k];
        // The record holds the second range as an offset from the first. For the first satellite
        // and epoch that is 21000000.0078125 + 1.5, or 21000001.508 in the text.
        EXPECT_NEAR(o[P2].value, s.l1Code + s.l2CodeOffset, rinexHalf);
        EXPECT_NEAR(o[L2].value, -s.l2Phase, rinexHalf);
        // L2 strength keeps whole dB-Hz only, so 35.75 may come back almost one unit away.
        EXPECT_NEAR(o[S2].value, s.l2Snr, 1.0);
        EXPECT_EQ(o[L1].lli, i == 6 && k == 1 ? '1' : '0');
      }
    }
  }
}
