// A survey whose raw files hold records 17, 11, 29, 25 and 40 in compressed form loads through
// the parameter file with the epochs, positions and ephemerides of its uncompressed twin.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_registry.h"
#include "processor/front/run_options.h"
#include "processor/survey/epoch_store.h"
#include "processor/survey/survey_loading.h"
#include "tests/support/codec_records.h"
#include "tests/support/console_capture.h"
#include "tests/support/raw_container_builder.h"
#include "tests/support/survey_fixtures.h"
#include "tests/support/survey_raw_records.h"

namespace {

// Satellite prn at epoch k: the phase moves on, no Doppler in the record (the reader derives it).
SatObs movingSat(uint8_t prn, bool withL2, int k) {
  SatObs s = surveySat(prn, withL2);
  // Twice a whole number, since a record 17 holds even azimuths: satellite 5 gets 210.
  s.rawAzimuth = static_cast<uint16_t>(2 * (100 + prn));
  s.doppler = 0;
  // The square term makes the phase step grow with each epoch, 1234.75 from 0 to 1 and 1235.25
  // from 1 to 2, so a Doppler derived from the wrong pair of epochs would come out different.
  s.l1Phase += 1234.5 * k + 0.25 * k * k;
  s.l1Code += 0.5 * k;
  if (withL2) s.l2Phase += 961.75 * k;
  return s;
}

// A station's records: epochs 1 s apart with a satellite rising, positions, records 29, 25 and
// 40 between them, ionosphere/UTC and ephemerides up front.
std::vector<Bytes> stationRecords(uint32_t seed, bool ephemerides) {
  std::vector<Bytes> out = {rawIonoUtc15(IonoUtcRec{})};
  if (ephemerides) {
    out.push_back(rawEphemeris21(surveyEphemeris(5, 40)));
    out.push_back(rawEphemeris21(surveyEphemeris(7, 41)));
  }
  const std::vector<urec29_t> p29 = randomPositions29(seed, 40);
  const std::vector<urec25_t> m25 = randomMessages25(seed, 40);
  const std::vector<urec40_t> i40 = randomItems40(seed, 40);
  for (int k = 0; k < 40; ++k) {
    std::vector<SatObs> sats = {movingSat(5, true, k), movingSat(7, true, k), movingSat(12, false, k)};
    // Satellite 20 comes in at epoch 10 with its own count from 0, so the epochs go from three
    // satellites to four part way through the file.
    if (k >= 10) sats.push_back(movingSat(20, true, k - 10));
    out.push_back(rawObservation17(surveyEpoch(700000.0 + 1000 * k, sats)));
    BasePosRec pos{};
    // Whole numbers scaled by a power of two are exact in a double, so rounding of the input plays
    // no part in the comparison.
    pos.latitude = std::ldexp(123456789.0 + k, -31);
    pos.longitude = std::ldexp(-98765432.0 - 2 * k, -30);
    pos.height = 100.25 + 0.5 * k;
    pos.quality = 4.0 - 0.125 * (k % 7);
    pos.time = 700000u + 1000u * static_cast<uint32_t>(k);
    pos.posType = 4;
    pos.satCount = 4;
    for (int i = 0; i < 4; ++i) {
      pos.satList1[i] = static_cast<uint8_t>(i);
      // The second list is 5 to 8 up to epoch 20 and 6 to 9 from epoch 21, so it changes once
      // while the first list stays 0 to 3.
      pos.satList2[i] = static_cast<uint8_t>(5 + i + (k > 20 ? 1 : 0));
    }
    out.push_back(rawPosition11(pos));
    out.push_back(rawRecord29(p29[k]));
    out.push_back(rawRecord25(m25[k]));
    out.push_back(rawRecord40(i40[k]));
  }
  return out;
}

// What a load leaves in the survey's globals.
struct Survey {
  std::vector<EpochRec> epochs[2];
  BasePosRec pos[2];
  std::map<int, std::vector<EphRec>> gps;
  std::map<int, std::vector<GloEphRec>> glo;
};

// Copies the records by value, because load() frees the lists right after; the next and previous
// pointers in the copies then point at freed records and must not be followed. Table entries
// without ephemerides are left out, so a map's size is the number of filled entries.
Survey snapshot() {
  Survey s;
  EpochRec* heads[2] = {epochHead1, epochHead2};
  for (int st = 0; st < 2; ++st) {
    for (EpochRec* e = heads[st]; e; e = e->next) s.epochs[st].push_back(*e);
    s.pos[st] = basePosOf(static_cast<uint16_t>(st));
  }
  for (int i = 0; i < gpsEphEntries; ++i)
    if (gpsEphTable[i].count) s.gps[i].assign(gpsEphTable[i].eph, gpsEphTable[i].eph + gpsEphTable[i].count);
  for (int i = 0; i < gloEphEntries; ++i)
    if (gloEphTable[i].count) s.glo[i].assign(gloEphTable[i].eph, gloEphTable[i].eph + gloEphTable[i].count);
  return s;
}

// A failed ASSERT leaves only this function, so the test goes on with the next form. Sizes are
// asserted before the indexing that relies on them.
void expectSame(const Survey& a, const Survey& b, const std::string& where) {
  for (int st = 0; st < 2; ++st) {
    ASSERT_EQ(a.epochs[st].size(), b.epochs[st].size()) << where;
    for (size_t k = 0; k < a.epochs[st].size(); ++k) {
      const EpochRec &x = a.epochs[st][k], &y = b.epochs[st][k];
      const std::string at = where + " station " + std::to_string(st + 1) + " epoch " + std::to_string(k);
      EXPECT_EQ(x.time, y.time) << at;
      EXPECT_EQ(x.clock, y.clock) << at;
      ASSERT_EQ(x.satCount, y.satCount) << at;
      EXPECT_EQ(x.week, y.week) << at;
      // The whole array is compared, past satCount too, so an entry left over beyond the count
      // also shows. The list links are not compared, as they are addresses.
      EXPECT_EQ(std::memcmp(&x.sats[0], &y.sats[0], maxEpochSats * sizeof(SatObs)), 0) << at;
      EXPECT_EQ(std::memcmp(x.stationPos, y.stationPos, sizeof x.stationPos), 0) << at;
    }
    EXPECT_EQ(std::memcmp(&a.pos[st], &b.pos[st], sizeof a.pos[st]), 0) << where << " position " << st + 1;
  }
  ASSERT_EQ(a.gps.size(), b.gps.size()) << where;
  // Equal sizes, and each key of a found in b, mean the same set of entries; at() throws and so
  // fails the test if b lacks one.
  for (const auto& g : a.gps) {
    ASSERT_EQ(b.gps.at(g.first).size(), g.second.size()) << where;
    EXPECT_EQ(std::memcmp(g.second.data(), b.gps.at(g.first).data(), g.second.size() * sizeof(EphRec)), 0) << where;
  }
  EXPECT_EQ(a.glo.size(), b.glo.size()) << where;
}

class CompressedRawSurvey : public SurveyFolderTest {
 protected:
  Survey load(const Bytes& a, const Bytes& b) {
    writeWholeFile("a.j01", std::string(a.begin(), a.end()));
    writeWholeFile("b.j01", std::string(b.begin(), b.end()));
    writeWholeFile("survey.dat", "a.j01\nb.j01\nNO_OUTPUT_FILE\n");
    ConsoleCapture console;
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
    // return a Survey.
    EXPECT_EQ(loadSurveyData(1, 2), 0) << console.output();
    Survey s = snapshot();
    freeEpochLists();
    return s;
  }
};

}  // namespace

TEST_F(CompressedRawSurvey, LoadsLikeItsUncompressedTwin) {
  // Only station 2's file carries ephemerides, so the two table entries checked below come from
  // there.
  const std::vector<Bytes> plain1 = stationRecords(3, false), plain2 = stationRecords(8, true);
  const std::vector<Bytes> packed1 = codecEncodeAll(plain1), packed2 = codecEncodeAll(plain2);
  std::map<uint8_t, int> types;
  for (const Bytes& r : packed2)
    if (!r.empty()) ++types[r[2]];
  // operator[] gives 0 for a type that was never counted, so a missing one fails here with its
  // number.
  for (uint8_t t : {68, 69, 54, 55, 56, 57, 84, 85, 41}) EXPECT_GT(types[t], 0) << int(t);
  EXPECT_EQ(types[17] + types[11] + types[29] + types[40], 0) << "nothing left uncompressed";
  // Drops the encoder's empty results, which hold no record to write.
  auto present = [](const std::vector<Bytes>& recs) {
    std::vector<Bytes> out;
    for (const Bytes& r : recs)
      if (!r.empty()) out.push_back(r);
    return out;
  };
  const Survey twin = load(rawPlainStream(plain1), rawContainer(RawBlockKind::zlib, plain2));
  ASSERT_EQ(twin.epochs[0].size(), 40u);
  ASSERT_EQ(twin.epochs[1].size(), 40u);
  ASSERT_EQ(twin.gps.size(), 2u);
  // Shows that the position was really read, since two zeroed ones would compare equal as well.
  EXPECT_EQ(twin.pos[1].posType, 4);
  const struct {
    const char* name;
    RawBlockKind kind;
    bool plain;
  } forms[] = {{"plain stream", RawBlockKind::stored, true},
               {"zlib blocks", RawBlockKind::zlib, false},
               {"stripped bzip2 blocks", RawBlockKind::bzip2Stripped, false}};
  for (const auto& f : forms) {
    const Bytes a = f.plain ? rawPlainStream(present(packed1)) : rawContainer(f.kind, present(packed1));
    const Bytes b = f.plain ? rawPlainStream(present(packed2)) : rawContainer(f.kind, present(packed2));
    expectSame(twin, load(a, b), f.name);
  }
}
