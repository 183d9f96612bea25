#include "processor/survey/epoch_timeline.h"

#include <cmath>

namespace {

constexpr double weekMs = 604800000.0;

bool placeable(double t) { return std::isfinite(t) && t >= 0.0 && t < 2.0 * weekMs; }

}  // namespace

void EpochTimeline::seed(double t) {
  if (started_ || !placeable(t)) return;
  previous_ = std::floor(t);
  started_ = true;
}

bool EpochTimeline::place(double t, double tolerance, int64_t* continuous) {
  if (!placeable(t)) return false;
  t = std::floor(t);  // whole milliseconds, as the week arithmetic takes them
  if (!started_) previous_ = t;
  double step = t - previous_;
  bool roll = t + tolerance < previous_;
  if (roll) step += weekMs;
  if (step < -tolerance || step > weekMs) return false;
  if (roll) weekOffset_ += static_cast<int64_t>(weekMs);
  started_ = true;
  previous_ = t;
  *continuous = static_cast<int64_t>(t) + weekOffset_;
  return true;
}
