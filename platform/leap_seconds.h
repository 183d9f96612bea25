// GPS - UTC (leap seconds) from the table of announced steps.
#pragma once

// Whole days from the GPS origin 1980-01-06 to a calendar date.
long calendarDaysSinceGpsOrigin(int year, int month, int day);

// Seconds since the GPS origin 1980-01-06 00:00 of a UTC calendar date and time (no leap seconds
// counted: every day has 86400 s).
double utcCalendarSeconds(int year, int month, int day, double secondsOfDay);

// GPS - UTC in force at a UTC instant given as utcCalendarSeconds counts it.
int gpsUtcOffsetAtUtc(double utcSeconds);

// GPS - UTC in force at a GPS time (seconds since the GPS origin).
int gpsUtcOffsetAtGps(double gpsSeconds);

// The offset of the table's last step (the one in force today).
int latestGpsUtcOffset();
