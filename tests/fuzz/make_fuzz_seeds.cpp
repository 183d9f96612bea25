// Writes the seed corpus of every fuzz target: make_fuzz_seeds FOLDER gives FOLDER/<target>/<n>,
// each input built by the test builders as the readers' tests build their fixtures.
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <utility>
#include <string>
#include <vector>

#include "tests/support/antex_builder.h"
#include "rawdata/rec17b_codec.h"
#include "tests/support/antex_fixture.h"
#include "tests/support/codec_records.h"
#include "tests/support/rec27_records.h"
#include "tests/support/orbit_builders.h"
#include "tests/support/raw_container_builder.h"
#include "tests/support/record_file_writer.h"
#include "tests/support/survey_fixtures.h"
#include "tests/support/survey_raw_records.h"
#include "tests/support/test_paths.h"

namespace {

// Set by main before the first seed is written.
std::string root;

// Numbers run per target across all callers: rawSeeds and codecSeeds both add to raw_file, so the
// order of calls in main decides which number a seed gets. A rerun overwrites files of the same
// name. The mkdir result is ignored because the folder exists from the second seed on.
void seed(const std::string& target, const std::string& bytes) {
  static std::map<std::string, int> counts;
  std::string dir = root + "/" + target;
  mkdir(dir.c_str(), 0755);
  writeWholeFile(dir + "/seed" + std::to_string(counts[target]++), bytes);
}

std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// A satellite a record 17 of either kind can hold (raw records keep even azimuths only).
SatObs sat(uint8_t prn, bool withL2) {
  SatObs s = surveySat(prn, withL2);
  // Doubling makes the azimuth even for each satellite, for example 34 for 17.
  s.rawAzimuth = static_cast<uint16_t>(2 * prn);
  return s;
}

std::vector<EpochRec> epochs(int count, bool withL2) {
  std::vector<EpochRec> out;
  for (int k = 0; k < count; ++k) {
    // Satellite 40 never has L2, so even an epoch built with L2 mixes both kinds of satellite.
    out.push_back(surveyEpoch(345600000.0 + 1000.0 * k,
                              {sat(3, withL2), sat(17, withL2), sat(40, false)}, 0.125 * k));
  }
  return out;
}

void recordFileSeeds() {
  std::string file;
  for (const EpochRec& e : epochs(6, true)) file += record17(e);
  seed("record_file", file);
  std::string mixed = record11(surveyPosition(345600000, 4, 1.5)) + record15(IonoUtcRec{});
  for (const EpochRec& e : epochs(3, false)) mixed += record17(e);
  // The same ephemeris twice, so the reader also meets a repeat.
  mixed += record21(surveyEphemeris(3, 11)) + record21(surveyEphemeris(3, 11));
  seed("record_file", mixed + "x");  // odd length: station 2
  seed("record_file", rawFrame(9, 0, 99, std::string(5, '\0')) + record17(epochs(1, true)[0]));
}

std::vector<Bytes> rawSurveyRecords() {
  std::vector<Bytes> records;
  records.push_back(rawIonoUtc15(IonoUtcRec{}));
  records.push_back(rawEphemeris21(surveyEphemeris(3, 5)));
  for (const EpochRec& e : epochs(4, true)) records.push_back(rawObservation17(e));
  // Two, one and two signals, so the signal lists within one record differ in length.
  std::vector<RawSat27> sats = {
      {5, 0, 1, 40, 60, 0, {{0, 0, 450, 21000000.0, 110000000.0, 7, 0x23}, {1, 1, 400, 21000003.0, 86000000.0, 7, 0x23}}},
      {2, 2, -3, 30, 20, 0, {{0, 0, 420, 20000000.0, 107000000.0, 3, 0x23}}},
      {11, 3, 0, 50, 90, 0, {{0, 1, 430, 23000000.0, 120000000.0, 1, 0x23}, {2, 0, 410, 23000002.0, 90000000.0, 1, 0x23}}},
  };
  for (int k = 0; k < 3; ++k) records.push_back(rawObservation27(345600000u + 1000u * k, 0.5, sats));
  return records;
}

// An input of the expansion targets: intervals, then type, 16-bit payload length and payload of
// each record.
std::string expandSequence(uint8_t intervals, const std::vector<Bytes>& records) {
  // The target takes bits 0-1 as the position interval and bits 2-3 as the observation interval: 5
  // is binary 0101 and sets both to 1, 0 sets both to 0.
  std::string sequence(1, static_cast<char>(intervals));
  for (const Bytes& r : records) {
    // The guard also keeps the length below from wrapping: with a 4-byte header, 7 bytes leave 7 -
    // 4 - 3 = 0 of payload.
    if (r.size() < 7) continue;  // not coded
    const uint8_t type = r[2];
    // The header takes 4 bytes for types with a high length byte, else 3, and three more bytes
    // follow the payload. A 20-byte record with the long header thus carries 20 - 4 - 3 = 13. Only
    // the payload is kept, as the target frames it anew.
    const size_t start = rawHasLengthHigh(type) ? 4 : 3;
    const size_t length = r.size() - start - 3;
    sequence += static_cast<char>(type);
    // High byte first, as the target reads it: 300 becomes 1 and 44.
    sequence += static_cast<char>(length >> 8);
    sequence += static_cast<char>(length & 0xFF);
    sequence.append(reinterpret_cast<const char*>(r.data() + start), length);
  }
  return sequence;
}

template <typename Rec>
std::vector<Bytes> rawOf(const std::vector<Rec>& recs, Bytes (*raw)(const Rec&)) {
  std::vector<Bytes> out;
  for (const Rec& r : recs) out.push_back(raw(r));
  return out;
}

// rawOf takes a pointer to a function of exactly one argument, which this provides for
// rawRecord11.
Bytes position11(const urec11_t& r) { return rawRecord11(r); }

// The alternative record-17 codec: a key, then difference records.
std::vector<Bytes> alternative17(const std::vector<Bytes>& records) {
  // Carried from record to record, so the coded records make sense only in this order.
  rec17_state_t state;
  rec17b_reset(&state);
  std::vector<Bytes> out;
  for (const Bytes& r : records) {
    uint8_t coded[REC_MAX_LEN];
    uint16_t n = 0;
    const uint16_t len = static_cast<uint16_t>(r.size());
    // Tests the output, not the position: until one record has been coded as a key, each is tried
    // as the key, so the result always begins with one. Records the codec refuses are left out.
    bool done = out.empty() ? rec17b_compress_key(&state, r.data(), len, coded, sizeof coded, &n)
                            : rec17b_compress(&state, r.data(), len, coded, sizeof coded, &n);
    if (done) out.emplace_back(coded, coded + n);
  }
  return out;
}

// A receiver's record-27 epochs, satellites and signals coming and going.
std::vector<Bytes> observations27() {
  Rec27Stream stream(13, 345600000u, 1000);
  std::vector<Bytes> out;
  // The flag is true for k = 3, 10, 17, 24, 31 and 38, six of the 40 epochs.
  for (int k = 0; k < 40; ++k) out.push_back(rec27Raw(stream.next(k % 7 == 3)));
  return out;
}

// Compressed records of every codec, as expansion inputs of the codec's own target and of the
// expand target, and as raw files.
void codecSeeds() {
  // Shared by both record-17 families, which therefore code the same observations in two ways.
  const std::vector<Bytes> observations = rawOf(randomObservations17(7, 40), rawRecord17);
  const std::pair<const char*, std::vector<Bytes>> families[] = {
      {"expand_rec17", codecEncodeAll(observations)},
      {"expand_rec17b", alternative17(observations)},
      {"expand_rec11", codecEncodeAll(rawOf(randomPositions11(3, 40), position11))},
      {"expand_rec29", codecEncodeAll(rawOf(randomPositions29(5, 40), rawRecord29))},
      {"expand_rec25", codecEncodeAll(rawOf(randomMessages25(9, 40), rawRecord25))},
      {"expand_rec40", codecEncodeAll(rawOf(randomItems40(11, 40), rawRecord40))},
      {"expand_rec27", rec27CompressAll(observations27(), 0, 0, 0)},
  };
  for (const auto& [target, records] : families) {
    for (uint8_t intervals : {0, 5}) {
      // The same bytes serve both targets, because a codec's own target leaves the type bytes in
      // its list unchanged.
      seed(target, expandSequence(intervals, records));
      seed("expand", expandSequence(intervals, records));
    }
    seed("raw_file", text(rawContainer(RawBlockKind::zlib, records)));
    // The extra x is a stray byte after the last record and flips the parity of the length, by
    // which the target picks the station.
    seed("raw_file", text(rawPlainStream(records, 10)) + "x");
  }
}

void rawSeeds() {
  const std::vector<Bytes> records = rawSurveyRecords();
  for (RawBlockKind kind : {RawBlockKind::stored, RawBlockKind::huffman, RawBlockKind::zlib,
                            RawBlockKind::bzip2, RawBlockKind::bzip2Stripped}) {
    seed("raw_file", text(rawContainer(kind, records)));
    seed("raw_file", text(rawContainer(kind, rawSampleRecords(12, 7), 3000)) + "x");
  }
  seed("raw_file", text(rawPlainStream(records)));
  seed("raw_file", text(rawPlainStream(rawSampleRecords(20, 3), 6)) + "x");

  // The number is an index into the target's own list of block kinds (stored, huffman, zlib,
  // bzip2, stripped bzip2), so both must keep the same order. The content stays uncompressed here,
  // since the target builds the block.
  for (int kind = 0; kind < 5; ++kind) {
    Bytes content;
    for (const Bytes& r : records) {
      // The target hands its bytes to the block builder as they are, so records for the stripped
      // kind are stripped here.
      const Bytes b = kind == 4 ? rawStripped(r) : r;
      content.insert(content.end(), b.begin(), b.end());
    }
    seed("raw_container", std::string(1, static_cast<char>(kind)) + text(content));
  }

  Bytes plain;
  for (const Bytes& r : records) plain.insert(plain.end(), r.begin(), r.end());
  // Bit 0 of the first byte picks the feeding function: 0 for feed_byte, 1 for feed_byte_ex, which
  // the coded streams and containers below need.
  seed("raw_feed", std::string(1, '\0') + text(plain));
  seed("raw_feed", std::string(1, '\1') + text(rawPlainStream(records, 3)));
  seed("raw_feed", std::string(1, '\1') + text(rawContainer(RawBlockKind::zlib, records)));
  seed("raw_feed", std::string(1, '\1') + text(rawContainer(RawBlockKind::bzip2Stripped, records)));

  for (uint8_t intervals : {0, 5}) seed("expand", expandSequence(intervals, records));
}

void parameterFileSeeds() {
  // The station names are those of the files the target writes beside the parameter file. No seed
  // here may contain a slash or backslash, because the target returns at once on either.
  seed("param_file", "s1.dat 0\ns2.dat 0\nresults.txt\n");
  seed("param_file",
       "\"s1.dat\" 2\ns2.dat 4\nNO_OUTPUT_FILE\n1.5\n-2.25\n3e3\n"
       "4000000.0 500000.0 4900000.0\n4000010.0 500020.0 4899990.0\n"
       "33 30 15.5 -117 10 5 120.25\n33 30 16.5 -117 10 4 121.75\n");
  seed("param_file", "s3.j01\ns2.dat 2\nblank\n");
  seed("param_file", "s1.DAT\ns3.j01 5\nout.txt\n1\n2\n");
  // Names the first station file again in third place.
  seed("param_file", "s1.dat\ns2.dat\ns1.dat\n");
}

void antennaSeeds() {
  seed("antex", readWholeFile(sourcePath("data/antenna/NGS.atx")));
  seed("antex", fixtureAntex("NGS"));
  AntexAntenna a;
  a.model = "TSV-GEO100";
  a.radome = "NONE";
  a.dazi = 180.0;
  a.zen1 = 0.0;
  a.zen2 = 90.0;
  a.dzen = 45.0;
  AntexFrequency f;
  f.north = 1.0;
  f.up = 60.0;
  // Zenith 0 to 90 in steps of 45 gives three values per row, and azimuth 0 to 360 in steps of 180
  // gives three rows. The first and last rows are equal, since 0 and 360 are the same direction.
  f.noAzimuth = {0, -3, -8};
  f.byAzimuth = {{0, -3, -8}, {0, -2, -7}, {0, -3, -8}};
  a.frequencies = {f};
  seed("antex", antexText({a}));

  seed("catalogue", readWholeFile(sourcePath("data/antenna/antennas.cat")));
  seed("catalogue", fixtureCatalogue());

  seed("antfac_ini", "antenna\n");
  // An absolute path into the source tree, so this seed depends on where it was made; it also
  // covers a CR LF line end.
  seed("antfac_ini", sourcePath("data/antenna") + "\r\n");
  seed("antfac_ini", "");
}

void orbitSat(double t, double pos[3], double& clock) {
  double vel[3];
  circularOrbitEcef(26560000.0, 0.96, 1.1, 0.4, t, pos, vel);
  // A linear drift: 1.5e-4 at t = 0, and 1.728e-7 more at t = 86400.
  clock = 1.5e-4 + 2.0e-12 * t;
}

void orbitSeeds() {
  // The target asks for satellites 1, 5, 12 and 32, so two are found and two are absent. Both
  // follow the same orbit.
  const std::vector<OrbitFixtureSat> sats = {{5, orbitSat}, {12, orbitSat}};
  seed("orbit_file", std::string(1, '\0') + sp3Text('c', "GPS", 2020, 6, 15, 900.0, 12, sats));
  seed("orbit_file", std::string(1, '\0') + sp3Text('d', "UTC", 2020, 6, 15, 900.0, 12, sats));
  // An odd first byte makes the target name the file f.orb, an even one f.sp3. Week 2110 at
  // 86400000 ms is the same day as in the two SP3 seeds, the day most of the target's questions
  // fall in.
  seed("orbit_file", std::string(1, '\1') + orbText(2110, 86400000.0, 900.0, 12, sats));
}

void appendValue(std::string& out, double v) {
  char bytes[sizeof v];
  // Native byte order, matching the memcpy with which the target reads a double back.
  std::memcpy(bytes, &v, sizeof v);
  out.append(bytes, sizeof v);
}

// Shapes, counts, then the copies' doubles in the order the target reads them.
void scenarioSeeds() {
  for (double rate : {1.0, 10.0}) {
    std::string s;
    // Two shape bytes follow. The target reads as many as this says, so a wrong count would shift
    // everything after it.
    s += static_cast<char>(2);
    // 0x45 is binary 0100 0101: bits 0-1 choose 1 row, bits 2-4 choose 1 column and bit 6 marks a
    // real double. 0x65 adds bit 5, text.
    s += static_cast<char>(0x45);  // 1 x 1 real double
    s += static_cast<char>(0x65);
    s += static_cast<char>(1);  // positions
    s += static_cast<char>(2);  // stations
    for (int k = 0; k < 10; ++k) appendValue(s, k == 0 ? 345600.0 : k == 2 ? -2430000.0 : 0.0);
    // The scalars not named here stay 0.
    double control[27] = {rate, 600.0, 10.0};
    control[13] = 1;   // output mode
    control[25] = 1;   // seed
    for (double v : control) appendValue(s, v);
    for (int field = 28; field <= 36; ++field) {
      // The target multiplies this by 8 to get the most doubles it reads for the field.
      s += static_cast<char>(1);  // eight doubles of each matrix field
      for (int k = 0; k < 8; ++k) appendValue(s, k % 2);
    }
    // Only numbers are stored, since the target supplies the station's texts itself. The first
    // three are 6378137 divided by 1, 2 and 3, the other 60 are 0.
    for (int station = 0; station < 2; ++station)
      for (int k = 0; k < 63; ++k) appendValue(s, k < 3 ? 6378137.0 / (k + 1) : 0.0);
    seed("scenario", s);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_fuzz_seeds FOLDER\n");
    return 2;
  }
  root = argv[1];
  // Creates one level only, so the parent of FOLDER must exist; a FOLDER already there is reused.
  mkdir(root.c_str(), 0755);
  recordFileSeeds();
  rawSeeds();
  codecSeeds();
  parameterFileSeeds();
  antennaSeeds();
  orbitSeeds();
  scenarioSeeds();
  return 0;
}
