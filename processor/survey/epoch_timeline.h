// One station's epoch times as one continuous scale: times of week with the weeks the file has
// rolled over added, and times no receiver can give next skipped rather than taken as a roll.
#pragma once
#include <cstdint>

class EpochTimeline {
 public:
  // Places a record's time t (ms of week). A time that goes back by more than `tolerance` ms is
  // a week roll. Gives false, and leaves the scale as it was, for a time that is not finite, is
  // negative or two weeks or more (the simulator's weeks run on past their end, by at most one
  // week), or lies more than a week from the previous record's; else true with the continuous
  // time in *continuous.
  bool place(double t, double tolerance, int64_t* continuous);

  // Starts the scale at a record's time t that takes no part in the week rolls (when it is a
  // time of the range above and the scale has not started).
  void seed(double t);

  bool started() const { return started_; }

 private:
  bool started_ = false;
  double previous_ = 0.0;
  int64_t weekOffset_ = 0;
};
