/*
 * Predicts the simulator's observation errors draw by draw and compares them with what simObsError
 * returns. A scenario sets the station's noise fields, a reset restarts the library's generator
 * from the seed in control field 26, and each error call then consumes random numbers in a fixed
 * order: the white part first, the Gauss-Markov part second. ReferenceRand replays the same
 * sequence beside it, so a test must ask the reference for exactly as many values as the library
 * draws. The Gauss-Markov state lives in the library between calls, which is why the tests reset
 * before the first error.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/msvc_rand.h"
#include "simulator/observation_errors.h"
#include "tests/support/scenario_builder.h"

namespace {

// The 15-bit generator from its published constants, independent of the library's.
struct ReferenceRand {
  explicit ReferenceRand(uint32_t seed) : state(seed) {}
  // The unsigned state wraps modulo 2^32, which is the generator's modulus. From seed 1 the state
  // becomes 214013 + 2531011 = 2745024, and its bits 16 to 30 give 41.
  int next() {
    state = state * 214013u + 2531011u;
    return static_cast<int>((state >> 16) & 0x7FFF);
  }
  // Dividing by 32767, the largest value, makes both 0 and 1 reachable.
  double uniform() { return next() / 32767.0; }
  // Twelve uniform values have mean 6 and variance 12 * 1/12 = 1, so subtracting 6 gives roughly a
  // standard normal value, bounded to -6 to 6. Each call uses up twelve draws.
  double gaussian() {
    double sum = 0.0;
    for (int k = 0; k < 12; ++k) sum += uniform();
    return sum - 6.0;
  }
  uint32_t state;
};

// Station field numbers of the noise groups: L1 code, L1 phase, L2 code, L2 phase, L5 code,
// L5 phase; white groups of 3 from field 16, Gauss-Markov groups of 4 from field 34.
int whiteField(int group) { return 16 + 3 * group; }
// Offset 0 of a group is the sigma and offset 1 the correlation time in seconds; a white group
// holds sigma, elevation factor and knee. L2 phase, group 3, thus has its white fields from 25 and
// its Gauss-Markov fields from 46.
int markovField(int group) { return 34 + 4 * group; }
constexpr int l1Code = 0, l1Phase = 1, l2Phase = 3;  // groups
// Kinds are what simObsError takes and are numbered differently from the groups: L2 phase is kind
// 4 but group 3.
constexpr int kindL1Code = 0, kindL1Phase = 3, kindL2Phase = 4;

struct NoiseScenario {
  explicit NoiseScenario(double seed = 1, double sampleRate = 1) : b(1, 1) {
    b.control(26, seed).control(1, sampleRate);
  }
  // Kind -1 asks for the restart and needs no station record.
  void reset() { simObsError(b.controlRecord(), nullptr, 0, 0, 0, -1, nullptr, nullptr); }
  // The station record passed is the scenario's first one whatever s is, so s selects just the
  // process state and a test can use station 3 without building it.
  double error(int kind, double e, double* variance, uint16_t i = 5, uint16_t s = 0,
               const SlipWindowParams* window = nullptr) {
    return simObsError(b.controlRecord(), &b.stations()[0], i, s, e, kind, window, variance);
  }
  ScenarioBuilder b;
};

}  // namespace

TEST(ObservationNoise, ReferenceGeneratorMatchesPublishedSequence) {
  ReferenceRand ref(1);
  const int published[] = {41, 18467, 6334, 26500, 19169};
  for (int value : published) EXPECT_EQ(ref.next(), value);
  msvcSrand(1);
  for (int value : published) EXPECT_EQ(msvcRand(), value);
}

TEST(ObservationNoise, WhiteNoiseIsSigmaTimesGaussianFromTheSeed) {
  // The seed is cut to 16 bits: 65537 & 0xFFFF is 1, so it must give the same errors as seed 1.
  for (double seed : {1.0, 65537.0, 1234.0}) {
    SCOPED_TRACE(seed);
    NoiseScenario n(seed);
    n.b.station(0, whiteField(l1Code), 0.5);
    // A foreign seed first, so that a reset that failed to reseed would show.
    msvcSrand(99);
    n.reset();
    ReferenceRand ref(static_cast<uint32_t>(seed) & 0xFFFF);
    for (int k = 0; k < 3; ++k) {
      double variance = -1;
      EXPECT_DOUBLE_EQ(n.error(kindL1Code, 45, &variance), 0.5 * ref.gaussian());
      EXPECT_DOUBLE_EQ(variance, 0.25);
    }
  }
}

// Sigma is sigma0 + factor * m(e), where m is 1/sin(e) down to the knee and its tangent line below
// it. The line keeps sigma finite at the horizon, where 1/sin(e) has no bound.
TEST(ObservationNoise, ElevationMappingAndItsLineBelowTheKnee) {
  struct Case {
    double sigma0, factor, knee, e;
    double sigma;
  };
  const double d2r = M_PI / 180.0;
  const Case cases[] = {
      // The tangent of 1/sin at 10 degrees: 5.75877048 - 32.6596103 per radian.
      {0, 1, 10, 5, 5.75877048 + 32.6596103 * 5 * d2r},
      {0, 1, 10, 10, 1 / std::sin(10 * d2r)},
      {0, 1, 10, 30, 2.0},
      {0, 1, 0, 90, 1.0},
      {0.1, 2, 20, 0, 0.1 + 2 * (1 / std::sin(20 * d2r) + std::cos(20 * d2r) /
                                     std::pow(std::sin(20 * d2r), 2) * 20 * d2r)},
      {0.3, 0, 10, 5, 0.3},  // no factor: no mapping
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.knee << " " << c.e);
    NoiseScenario n;
    n.b.station(0, whiteField(l1Phase), c.sigma0)
        .station(0, whiteField(l1Phase) + 1, c.factor)
        .station(0, whiteField(l1Phase) + 2, c.knee);
    n.reset();
    double variance = 0;
    // The error itself is random, so the sigma is read back from the variance.
    n.error(kindL1Phase, c.e, &variance);
    EXPECT_NEAR(std::sqrt(variance), c.sigma, 1e-6);
  }
  // Checks the table's arithmetic by hand: 5 degrees are 0.0872665 rad, and 5.7588 + 2.8501 =
  // 8.6089.
  EXPECT_NEAR(5.75877048 + 32.6596103 * 0.0872665, 8.6089, 1e-4);
}

TEST(ObservationNoise, NoWhiteAndNoCorrelationTimeDrawNothing) {
  NoiseScenario n;
  n.b.station(0, markovField(l2Phase), 0.3);  // gmSigma0 without a correlation time
  n.reset();
  double variance = 0;
  EXPECT_EQ(n.error(kindL2Phase, 30, &variance), 0.0);
  EXPECT_DOUBLE_EQ(variance, 0.09);
  EXPECT_EQ(msvcRand(), 41) << "the first value of seed 1 is still to come";
}

TEST(ObservationNoise, GaussMarkovRecursionPerSatellite) {
  NoiseScenario n(1, 2.0);  // 0.5 s steps
  n.b.station(0, markovField(l1Code), 2.0).station(0, markovField(l1Code) + 1, 5.0);
  n.reset();
  ReferenceRand ref(1);
  // At rate 2 a step is 0.5 s, so with a correlation time of 5 s the previous value keeps
  // exp(-0.1) = 0.905 of itself.
  const double expBeta = std::exp(-0.5 / 5.0);
  // The new part is weighted by sqrt(1 - exp(-2 * 0.1)) = 0.426, which holds the long-run variance
  // at sigma squared.
  const double phi = std::sqrt(1 - std::exp(-0.2));
  double variance = 0;
  // The process starts from zero, so the first value has no carried part, yet the reported
  // variance is already the full 4.0.
  double x1 = 2.0 * phi * ref.gaussian();
  EXPECT_DOUBLE_EQ(n.error(kindL1Code, 40, &variance, 5), x1);
  EXPECT_DOUBLE_EQ(variance, 4.0);
  double other = 2.0 * phi * ref.gaussian();
  EXPECT_DOUBLE_EQ(n.error(kindL1Code, 40, &variance, 37), other)
      << "Galileo 5 (index 37) has its own process, apart from GPS 5";
  double x2 = expBeta * x1 + 2.0 * phi * ref.gaussian();
  EXPECT_DOUBLE_EQ(n.error(kindL1Code, 40, &variance, 5), x2);
  double elsewhere = 2.0 * phi * ref.gaussian();
  EXPECT_DOUBLE_EQ(n.error(kindL1Code, 40, &variance, 5, 3), elsewhere) << "station 3 apart";
  n.reset();
  ref = ReferenceRand(1);
  EXPECT_DOUBLE_EQ(n.error(kindL1Code, 40, &variance, 5), 2.0 * phi * ref.gaussian())
      << "the reset clears the process";
}

TEST(ObservationNoise, GaussMarkovVarianceAndCorrelationOverALongRun) {
  NoiseScenario n(7, 1.0);
  const double sigma = 1.5, tau = 10.0;
  n.b.station(0, markovField(l2Phase), sigma).station(0, markovField(l2Phase) + 1, tau);
  n.reset();
  // Neighbouring values are correlated, so 200000 of them are worth about 10000 independent ones.
  // The mean then scatters by about 1.5 / 100 = 0.015, well inside its 0.05 limit.
  const int count = 200000;
  std::vector<double> x(count);
  double variance = 0;
  for (double& value : x) value = n.error(kindL2Phase, 60, &variance, 9);
  double mean = 0, square = 0, lag = 0;
  for (int k = 0; k < count; ++k) mean += x[k];
  mean /= count;
  for (int k = 0; k < count; ++k) square += (x[k] - mean) * (x[k] - mean);
  for (int k = 1; k < count; ++k) lag += (x[k] - mean) * (x[k - 1] - mean);
  double sampleVariance = square / (count - 1);
  EXPECT_NEAR(sampleVariance, sigma * sigma, 0.05 * sigma * sigma);
  EXPECT_NEAR(lag / square, std::exp(-1.0 / tau), 0.01);
  EXPECT_NEAR(mean, 0.0, 0.05);
}

TEST(ObservationNoise, SlipWindowScalesOnlyTheGaussMarkovPartOfItsKinds) {
  const double expBeta = std::exp(-1.0 / 5.0);
  const double phi = std::sqrt(1 - std::exp(-2.0 / 5.0));
  struct Case {
    const char* name;
    int kind;
    // Factors in the order phase noise, phase time, code noise, code time. The sevens stand where
    // the kind under test must not look.
    SlipWindowEffects effects;
    double sigma;  // Gauss-Markov sigma inside
    double tau;    // correlation time inside; 0: the part is off
  };
  const Case cases[] = {
      {"phase noise x3", kindL1Phase, {3, 1, 7, 7, {}}, 3.0, 5.0},
      {"phase time x0 switches the part off", kindL1Phase, {3, 0, 1, 1, {}}, 3.0, 0.0},
      {"phase noise x0 lets it decay", kindL1Phase, {0, 1, 1, 1, {}}, 0.0, 5.0},
      {"phase time x2", kindL1Phase, {1, 2, 1, 1, {}}, 1.0, 10.0},
      {"code kinds take the code values", kindL1Code, {7, 7, 2, 0.5, {}}, 2.0, 2.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NoiseScenario n;
    for (int group : {l1Code, l1Phase}) {
      n.b.station(0, whiteField(group), 0.25)
          .station(0, markovField(group), 1.0)
          .station(0, markovField(group) + 1, 5.0);
    }
    n.reset();
    ReferenceRand ref(1);
    double variance = 0;
    double white = 0.25 * ref.gaussian();
    double x1 = phi * ref.gaussian();
    EXPECT_DOUBLE_EQ(n.error(c.kind, 50, &variance), white + x1);
    SlipWindowParams window{1, c.effects};
    white = 0.25 * ref.gaussian();
    double expected = white;
    // With a correlation time of zero the Gauss-Markov part adds nothing and draws nothing,
    // leaving just the white value.
    if (c.tau != 0) {
      double b = std::exp(-1.0 / c.tau);
      double f = c.tau == 5.0 ? phi : std::sqrt(1 - b * b);
      expected += (c.tau == 5.0 ? expBeta : b) * x1 + c.sigma * f * ref.gaussian();
    }
    EXPECT_NEAR(n.error(c.kind, 50, &variance, 5, 0, &window), expected, 1e-12);
    // The scaled sigma counts in the variance even when the part is switched off: the second case
    // still reports 0.0625 + 9.
    EXPECT_DOUBLE_EQ(variance, 0.0625 + c.sigma * c.sigma);
    window.inside = 0;
    n.error(c.kind, 50, &variance, 5, 0, &window);
    EXPECT_DOUBLE_EQ(variance, 0.0625 + 1.0) << "a cleared flag leaves the noise as it is";
  }
}

TEST(ObservationNoise, OutOfRangeIndicesGiveNothing) {
  NoiseScenario n;
  n.b.station(0, whiteField(l1Code), 1.0);
  n.reset();
  struct Case {
    int kind;
    uint16_t i, s;
  };
  // Satellite index 121, station index 50 and kinds 6 and -2 are refused. The variance starts at 7
  // to show that a refusal writes a zero.
  const Case cases[] = {{kindL1Code, 121, 0}, {kindL1Code, 1, 50}, {6, 1, 0}, {-2, 1, 0}};
  for (const Case& c : cases) {
    double variance = 7;
    EXPECT_EQ(n.error(c.kind, 45, &variance, c.i, c.s), 0.0);
    EXPECT_EQ(variance, 0.0);
  }
  EXPECT_EQ(msvcRand(), 41);
}
