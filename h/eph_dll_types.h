// Value classes of the GLONASS ephemeris library's interface: a GPS time (week first) and a
// satellite identity.
#pragma once
#include <cstdint>

class cGpsTime {
 public:
  uint16_t week;   // GPS week number
  double seconds;  // seconds of the week

  cGpsTime();
  cGpsTime(unsigned short week, double seconds);  // normalised
  explicit cGpsTime(double t);  // t: seconds since the GPS time origin; not normalised
  cGpsTime(const cGpsTime&) = default;
  ~cGpsTime();

  void Set(unsigned short week, double seconds);  // normalised
  void Set(double t);
  int Normalize();  // moves whole weeks of seconds into the week; returns the weeks moved

  double GetSecondsSinceGpsEpoch() const;
  double GetResolution() const;
  void GetCalendar(int16_t* year, int16_t* month, double* day, int16_t* hour, int16_t* minute,
                   double* secondsOfMinute) const;
  void SetCalendar(int16_t year, int16_t month, int16_t day, int16_t hour, int16_t minute,
                   double secondsOfMinute);

  cGpsTime& operator=(const cGpsTime& o);
  cGpsTime operator+(double d) const;
  cGpsTime operator-(double d) const;
  double operator-(const cGpsTime& o) const;
  cGpsTime& operator+=(double d);
  cGpsTime& operator-=(double d);

  bool operator<(const cGpsTime& o) const;
  bool operator<=(const cGpsTime& o) const;
  bool operator>(const cGpsTime& o) const;
  bool operator>=(const cGpsTime& o) const;
  bool operator==(const cGpsTime& o) const;
  bool operator!=(const cGpsTime& o) const;
};

class cSvId {
 public:
  uint8_t satellite;  // satellite number; 0xFF when unset
  uint32_t system;    // satellite system; 6 when unset, 1 for what is handed to the library

  cSvId();
  cSvId(unsigned int system, unsigned char satellite);
  cSvId(const cSvId&) = default;
  cSvId& operator=(const cSvId&) = default;
  ~cSvId();

  void Set(unsigned int system, unsigned char satellite);
};

extern const cSvId noSvId;  // the unset identity, built at load

// Constants built at load.
extern const double ephTwoPi;
extern const double ephHalfPi;
extern const double ephWavelengthL1;  // c / 1.57542 GHz
extern const double ephWavelengthL2;  // c / 1.2276 GHz
extern const double ephWavelengthL5;  // c / 1.17645 GHz
