/*
 * Checks two GPS time classes that hold a week number and seconds of the week, along with
 * satellite identifiers and carrier constants. Gps_Time stores what its constructor is given and
 * carries whole weeks in Norm and in arithmetic, while cGpsTime normalises as soon as it is set.
 * cGpsTime also converts to and from calendar dates, which is checked in both directions.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "h/eph_dll_types.h"
#include "h/gps_time.h"

namespace {

void expectTime(const Gps_Time& t, unsigned week, double seconds) {
  EXPECT_EQ(t.week, week);
  EXPECT_DOUBLE_EQ(t.seconds, seconds);
}

}  // namespace

// 700000 s is more than a week. The constructor leaves it as it is, and Norm turns it into week
// 101 and 95200 s.
TEST(GpsTime, WeekSecondsConstructorKeepsSurplusUntilNorm) {
  Gps_Time t(100, 700000.0);
  expectTime(t, 100, 700000.0);
  t.Norm();
  expectTime(t, 101, 700000.0 - 604800.0);
}

// Applies each delta in four ways, +=, -= with the sign reversed, + and -, which must all agree.
// In the first case 100 - 200 is -100, so a week is borrowed and 604700 s of week 9 remain. The
// week is a 16-bit number and wraps in both directions.
TEST(GpsTime, ArithmeticCarriesWholeWeeks) {
  struct Case {
    unsigned week;
    double seconds, delta;
    unsigned expectWeek;
    double expectSeconds;
  } cases[] = {
      {10, 100.0, -200.0, 9, 604700.0},            // borrows one week
      {10, 100.0, 3 * 604800.0, 13, 100.0},        // three weeks of seconds
      {10, 604000.0, 1000.0, 11, 200.0},
      {65535, 0.0, 604800.0, 0, 0.0},              // 16-bit wrap
      {0, 5.0, -10.0, 65535, 604795.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.delta);
    Gps_Time plus(static_cast<unsigned short>(c.week), c.seconds);
    plus += c.delta;
    expectTime(plus, c.expectWeek, c.expectSeconds);
    Gps_Time minus(static_cast<unsigned short>(c.week), c.seconds);
    minus -= -c.delta;
    expectTime(minus, c.expectWeek, c.expectSeconds);
    Gps_Time base(static_cast<unsigned short>(c.week), c.seconds);
    expectTime(base + c.delta, c.expectWeek, c.expectSeconds);
    expectTime(base - (-c.delta), c.expectWeek, c.expectSeconds);
    expectTime(base, c.week, c.seconds);  // the copies leave the object alone
  }
}

TEST(GpsTime, FromSecondsSinceOrigin) {
  expectTime(Gps_Time(1500 * 604800.0 + 12.5), 1500, 12.5);
  // Whole weeks are cut off towards zero and nothing is borrowed, so -10 s stays in week 0 instead
  // of wrapping to week 65535.
  expectTime(Gps_Time(-10.0), 0, -10.0);  // the remainder keeps the sign
  Gps_Time t(2048 * 604800.0 + 3600.0);
  EXPECT_DOUBLE_EQ(t.secondsSinceGPS(), 2048 * 604800.0 + 3600.0);
}

// The difference is in seconds across weeks: (5 - 6) x 604800 + 604000 - 0 is -800. The week
// difference therefore has to be signed. The comparison operators return 1 or 0.
TEST(GpsTime, ComparisonsGoByWeekThenSeconds) {
  Gps_Time late5(5, 604000.0), early6(6, 0.0), same5(5, 604000.0);
  EXPECT_DOUBLE_EQ(late5 - early6, -800.0);
  EXPECT_DOUBLE_EQ(early6 - late5, 800.0);
  EXPECT_EQ(late5 < early6, 1);
  EXPECT_EQ(late5 <= early6, 1);
  EXPECT_EQ(late5 > early6, 0);
  EXPECT_EQ(late5 >= early6, 0);
  EXPECT_EQ(early6 > late5, 1);
  EXPECT_EQ(late5 == same5, 1);
  EXPECT_EQ(late5 != same5, 0);
  EXPECT_EQ(late5 <= same5, 1);
  EXPECT_EQ(late5 >= same5, 1);
  EXPECT_EQ(late5 < same5, 0);
  EXPECT_EQ(late5 == early6, 0);
  EXPECT_EQ(late5 != early6, 1);
  Gps_Time copy;
  expectTime(copy, 0, 0.0);
  copy = early6;
  expectTime(copy, 6, 0.0);
}

TEST(CGpsTime, SetNormalisesAndArithmeticMatchesGpsTime) {
  cGpsTime t;
  EXPECT_EQ(t.week, 0);
  EXPECT_EQ(t.seconds, 0.0);
  t.Set(1500, -1.0);
  EXPECT_EQ(t.week, 1499);
  EXPECT_DOUBLE_EQ(t.seconds, 604799.0);
  cGpsTime u(1500, 2 * 604800.0 + 7.0);
  EXPECT_EQ(u.week, 1502);
  EXPECT_DOUBLE_EQ(u.seconds, 7.0);
  // Normalize returns the number of weeks it carried. After 604800 s are taken away, 7 s becomes
  // -604793 s, so one week is borrowed, the result is -1 and the seconds are 7 again.
  EXPECT_EQ(u.Normalize(), 0);
  u.seconds -= 604800.0;
  EXPECT_EQ(u.Normalize(), -1);
  EXPECT_EQ(u.week, 1501);

  cGpsTime a(5, 604000.0), b(6, 0.0);
  EXPECT_DOUBLE_EQ(a - b, -800.0);
  EXPECT_TRUE(a < b && a <= b && b > a && b >= a && a != b && !(a == b));
  cGpsTime c = a + 800.0;
  EXPECT_TRUE(c == b);
  EXPECT_TRUE((b - 800.0) == a);
  c -= 604800.0;
  EXPECT_EQ(c.week, 5);
  c += 0.5;
  EXPECT_DOUBLE_EQ(c.seconds, 0.5);
  // Self-assignment must leave the value unchanged.
  c = c;
  EXPECT_DOUBLE_EQ(c.GetSecondsSinceGpsEpoch(), 5 * 604800.0 + 0.5);

  cGpsTime fromOrigin(1500 * 604800.0 + 12.5);
  EXPECT_EQ(fromOrigin.week, 1500);
  EXPECT_DOUBLE_EQ(fromOrigin.seconds, 12.5);
}

// Converts known dates to a calendar date and back. The day comes out with the time of day as its
// fraction, so noon on 1 January 2000 gives 1.5, while hour, minute and second are also returned
// separately. SetCalendar takes the day as a whole number and the time in its own arguments.
TEST(CGpsTime, CalendarOfPublishedGpsDates) {
  struct Case {
    unsigned week;
    double seconds;
    int year, month, day, hour, minute;
    double secondsOfMinute;
  } cases[] = {
      {0, 0.0, 1980, 1, 6, 0, 0, 0.0},                  // GPS time origin
      {1024, 0.0, 1999, 8, 22, 0, 0, 0.0},              // first week rollover
      {2048, 0.0, 2019, 4, 7, 0, 0, 0.0},               // second week rollover
      {1042, 6 * 86400.0 + 43200.0, 2000, 1, 1, 12, 0, 0.0},  // J2000.0, JD 2451545.0
      {2048, 3 * 86400.0 + 13 * 3600.0 + 25 * 60.0 + 30.5, 2019, 4, 10, 13, 25, 30.5},
      {0, 604799.0, 1980, 1, 12, 23, 59, 59.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.week * 604800.0 + c.seconds);
    cGpsTime t(static_cast<unsigned short>(c.week), c.seconds);
    int16_t year, month, hour, minute;
    double day, sec;
    t.GetCalendar(&year, &month, &day, &hour, &minute, &sec);
    double secondsOfDay = c.hour * 3600.0 + c.minute * 60.0 + c.secondsOfMinute;
    EXPECT_EQ(year, c.year);
    EXPECT_EQ(month, c.month);
    EXPECT_NEAR(day, c.day + secondsOfDay / 86400.0, 1e-9);
    EXPECT_EQ(hour, c.hour);
    EXPECT_EQ(minute, c.minute);
    EXPECT_NEAR(sec, c.secondsOfMinute, 1e-9);

    cGpsTime back;
    back.SetCalendar(static_cast<int16_t>(c.year), static_cast<int16_t>(c.month),
                     static_cast<int16_t>(c.day), static_cast<int16_t>(c.hour),
                     static_cast<int16_t>(c.minute), c.secondsOfMinute);
    EXPECT_EQ(back.week, c.week);
    EXPECT_NEAR(back.seconds, c.seconds, 1e-4);  // a Julian date in a double: ~40 us
  }
}

// 4 October 1582 in the Julian calendar was followed directly by 15 October in the Gregorian one.
// Only differences are checked, since these dates lie long before week 0 of GPS time.
TEST(CGpsTime, SetCalendarSwitchesToTheJulianCalendarBefore1582October15) {
  cGpsTime lastJulian, firstGregorian, ordinary;
  lastJulian.SetCalendar(1582, 10, 4, 0, 0, 0.0);
  firstGregorian.SetCalendar(1582, 10, 15, 0, 0, 0.0);
  EXPECT_NEAR(firstGregorian - lastJulian, 86400.0, 1e-6);  // consecutive days
  ordinary.SetCalendar(1582, 11, 4, 0, 0, 0.0);
  EXPECT_NEAR(ordinary - firstGregorian, 20 * 86400.0, 1e-6);
}

// The resolution is the spacing of doubles at the current seconds value. At 2.0 the expected 2^-52
// is the step down to the next smaller double; the step up is twice that. At zero it is the
// smallest denormal.
TEST(CGpsTime, Resolution) {
  cGpsTime zero;
  EXPECT_EQ(zero.GetResolution(), std::numeric_limits<double>::denorm_min());
  cGpsTime t(0, 2.0);
  EXPECT_NEAR(t.GetResolution(), 2.220446049250313e-16, 1e-30);
}

// A default identifier holds satellite 0xFF and system 6, the same values as noSvId. Set and the
// constructor take the system first and the satellite second.
TEST(CSvId, DefaultAndSet) {
  cSvId id;
  EXPECT_EQ(id.satellite, 0xFF);
  EXPECT_EQ(id.system, 6u);
  EXPECT_EQ(noSvId.satellite, 0xFF);
  EXPECT_EQ(noSvId.system, 6u);
  id.Set(1, 17);
  EXPECT_EQ(id.satellite, 17);
  EXPECT_EQ(id.system, 1u);
  cSvId other(3, 200);
  EXPECT_EQ(other.satellite, 200);
  EXPECT_EQ(other.system, 3u);
}

// The wavelengths are the speed of light divided by the carrier frequency; for L1, 299792458 /
// 1575.42e6 gives 0.1902936... m.
TEST(EphConstants, CarrierWavelengths) {
  EXPECT_NEAR(ephWavelengthL1, 0.190293672798365, 1e-15);
  EXPECT_NEAR(ephWavelengthL2, 0.244210213424568, 1e-15);
  EXPECT_NEAR(ephWavelengthL5, 0.254828048790854, 1e-15);
  EXPECT_DOUBLE_EQ(ephTwoPi, 4 * ephHalfPi);
  EXPECT_NEAR(ephHalfPi, 1.5707963267948966, 1e-16);
}
