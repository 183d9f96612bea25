/*
 * Compares each time of week with the last one accepted and adds a week per roll, changing its
 * state only once every check has passed.
 */
#include "processor/survey/epoch_timeline.h"

#include <cmath>

#include "h/gnss_constants.h"

namespace {

bool placeable(double t) {
  return std::isfinite(t) && t >= 0.0 && t < 2.0 * gnss::weekMilliseconds;
}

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
  // With tolerance 0, 604799000 followed by 0 is a roll: the step becomes 1000 and the offset
  // grows by 604800000.
  bool roll = t + tolerance < previous_;
  if (roll) step += gnss::weekMilliseconds;
  if (step < -tolerance || step > gnss::weekMilliseconds) return false;
  if (roll) weekOffset_ += gnss::weekMilliseconds;
  started_ = true;
  previous_ = t;
  *continuous = static_cast<int64_t>(t) + weekOffset_;
  return true;
}
