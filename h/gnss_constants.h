// Physical and GNSS constants shared by the processor, the raw-data library and the simulator:
// the speed of light, the carrier frequencies and wavelengths of each satellite system, the Earth
// rotation rates, the GPS week and the WGS-84 ellipsoid. Each is defined here and nowhere else.
#pragma once
#include <cstdint>

namespace gnss {

constexpr double speedOfLight = 299792458.0;                // m/s
constexpr double lightMillisecond = speedOfLight / 1000.0;  // m
constexpr double relativisticFactor = -2.0 / (speedOfLight * speedOfLight);  // s^2/m^2

// The system's pi for degree and semicircle conversions (as its tables were computed).
constexpr double pi = 3.14159265358979;
constexpr double degreesToRadians = pi / 180.0;  // 0.017453292519943278

// Carrier frequencies (Hz).
constexpr double gpsL1Frequency = 1575420000.0;  // also Galileo E1
constexpr double gpsL2Frequency = 1227600000.0;
constexpr double gpsL5Frequency = 1176450000.0;  // also Galileo E5a
constexpr double galileoE5bFrequency = 1207140000.0;
constexpr double galileoE5Frequency = 1191795000.0;
constexpr double galileoE6Frequency = 1278750000.0;
constexpr double beidouB3Frequency = 1268520000.0;
constexpr double beidouB1Frequency = 1589742000.0;
// GLONASS FDMA bands: base frequency plus channel number times the step.
constexpr double glonassL1Base = 1602000000.0, glonassL1Step = 562500.0;
constexpr double glonassL2Base = 1246000000.0, glonassL2Step = 437500.0;

constexpr double gpsWideLaneFrequency = gpsL1Frequency - gpsL2Frequency;  // 347.82 MHz

// Wavelengths (m): speed of light over frequency.
constexpr double gpsL1Wavelength = speedOfLight / gpsL1Frequency;  // 0.19029367279836487
constexpr double gpsL2Wavelength = speedOfLight / gpsL2Frequency;  // 0.24421021342456825
constexpr double gpsL5Wavelength = speedOfLight / gpsL5Frequency;  // 0.25482804879085386
constexpr double gpsWideLaneWavelength = speedOfLight / gpsWideLaneFrequency;  // 0.8619184003220056

// L5 against L1: frequency ratio and ionosphere factor 1 - (fL5 / fL1)^2 as tabled.
constexpr double gpsL5OverL1 = gpsL5Frequency / gpsL1Frequency;  // 0.7467532467532467
constexpr double gpsL5IonoFactor = 0.44235958846348455;

// Earth rotation rates (rad/s).
constexpr double earthRotationRate = 7.2921151467e-5;  // WGS-84, GPS
constexpr double pz90EarthRotationRate = 7.292115e-5;  // PZ-90, GLONASS

// The GPS week.
constexpr int32_t weekSeconds = 604800;
constexpr int32_t halfWeekSeconds = weekSeconds / 2;
constexpr int64_t weekMilliseconds = weekSeconds * int64_t{1000};
constexpr int64_t halfWeekMilliseconds = halfWeekSeconds * int64_t{1000};
constexpr double secondsPerWeek = weekSeconds;
constexpr double secondsPerHalfWeek = halfWeekSeconds;

// WGS-84 ellipsoid.
constexpr double wgs84SemiMajorAxis = 6378137.0;             // m
constexpr double wgs84SemiMinorAxisSq = 40408299984661.445;  // m^2
constexpr double wgs84EccentricitySq = 0.0066943799901413;
constexpr double wgs84OneMinusEccentricitySq = 1.0 - wgs84EccentricitySq;  // 0.9933056200098587

}  // namespace gnss
