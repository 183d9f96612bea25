// GPS time as the library exports it to its host programs: seconds of week and week.
// The field order is the time argument of the precise-orbit library; callers fill it field by field.
#pragma once
#include <cstdint>

class __attribute__((visibility("default"))) Gps_Time {
 public:
  double seconds;  // seconds of the week; 0 <= seconds < 604800 after Norm
  uint16_t week;   // GPS week number

  Gps_Time();
  Gps_Time(unsigned short week, double seconds);  // stored unchanged, not normalised
  explicit Gps_Time(double t);  // t: seconds since the GPS time origin
  Gps_Time(const Gps_Time&) = default;

  double secondsSinceGPS() const;
  void Norm();  // moves whole weeks of seconds into the week (16-bit wrap)

  Gps_Time& operator+=(double d);
  Gps_Time& operator-=(double d);
  Gps_Time operator+(double d);  // the object itself is unchanged
  Gps_Time operator-(double d);
  double operator-(const Gps_Time& o) const;
  Gps_Time& operator=(const Gps_Time& o);

  int operator<(const Gps_Time& o) const;
  int operator<=(const Gps_Time& o) const;
  int operator>(const Gps_Time& o) const;
  int operator>=(const Gps_Time& o) const;
  int operator==(const Gps_Time& o) const;
  int operator!=(const Gps_Time& o) const;
};
