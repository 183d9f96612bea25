/*
 * Runs raw bytes through the stream converter and compares the resulting RINEX with loaded epochs.
 * The output string travels as the user pointer to append, which collects what the converter
 * emits.
 */
#include "tests/support/stream_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "rawdata/stream_converter.h"

namespace {

void append(void* user, const uint8_t* bytes, uint8_t*, uint32_t length) {
  static_cast<std::string*>(user)->append(reinterpret_cast<const char*>(bytes), length);
}

}  // namespace

Converted streamConvert(const Bytes& input, uint8_t mode, size_t piece) {
  auto ctx = std::make_unique<stream_ctx_t>();
  stream_init(ctx.get());
  std::string out;
  // A piece of 0 feeds the whole input at once; 10 bytes in pieces of 4 go in as 4, 4 and 2.
  const size_t step = piece ? piece : std::max<size_t>(input.size(), 1);
  for (size_t at = 0; at < input.size(); at += step) {
    const uint32_t n = static_cast<uint32_t>(std::min(step, input.size() - at));
    EXPECT_EQ(stream_feed(ctx.get(), input.data() + at, n, &out, append, mode), 0);
  }
  EXPECT_EQ(stream_finish(ctx.get(), &out, append, mode), 0);
  return {out, ctx->records, ctx->written, ctx->refused};
}

bool expectEpochAsLoaded(const RinexEpoch& x, const EpochRec& e, double s1Tolerance) {
  // The loaded time is in milliseconds: 90500 gives second 30.5.
  EXPECT_NEAR(x.second, std::fmod(e.time / 1000.0, 60.0), 1e-7);
  if (x.sats.size() != static_cast<size_t>(e.satCount)) {
    ADD_FAILURE() << x.sats.size() << " satellites, loaded " << int(e.satCount);
    // Stops here because the loop below indexes x.sats up to satCount.
    return false;
  }
  for (int j = 0; j < e.satCount; ++j) {
    const SatObs& s = e.sats[j];
    char name[8];
    std::snprintf(name, sizeof name, "G%2d", s.tableIndex);
    EXPECT_EQ(x.sats[j], name);
    const std::vector<RinexObs>& o = x.obs[j];
    EXPECT_NEAR(o[rnxC1].value, s.l1Code, rinexHalf) << name;
    // The loaded phase has the opposite sign to the RINEX one.
    EXPECT_NEAR(o[rnxL1].value, -s.l1Phase, rinexHalf) << name;
    EXPECT_NEAR(o[rnxS1].value, s.l1Snr, s1Tolerance) << name;
  }
  return true;
}

std::string withoutRunDate(const std::string& text) {
  std::string out = text;
  for (const char* label : {"PGM / RUN BY / DATE", "CRINEX PROG / DATE"}) {
    for (size_t at = out.find(label); at != std::string::npos; at = out.find(label, at + 1)) {
      const size_t nl = out.rfind('\n', at);
      const size_t line = nl == std::string::npos ? 0 : nl + 1;
      // Only a label starting in column 61 counts. Replacing 20 characters with 20 spaces keeps
      // the search position valid.
      if (at - line == 60) out.replace(line + 40, 20, 20, ' ');  // the date in columns 41-60
    }
  }
  return out;
}
