// Broadcast (Klobuchar) ionosphere model of the GPS signal interface.
#pragma once
#include <cstdint>

#include "h/eph_dll_types.h"

struct KlobucharCoeffs {
  float alpha[4];  // s, s/semicircle, s/semicircle^2, s/semicircle^3
  float beta[4];   // the same units
  uint8_t valid;   // non-zero when the coefficients may be used
};

// Smallest positive zero of 1 - x^2/2 + x^4/24: the day-time cosine series meets the night value
// there without a step. Set when the library loads.
extern double ionoPhaseBound;
double initIonoPhaseBound();

class cIonoModelBase {
 public:
  virtual bool GetDelay(cGpsTime time, float azimuth, float elevation, double latitude,
                        double longitude, double& delay, double& second, uint32_t& third) = 0;
  virtual ~cIonoModelBase() = default;
};

class cIonoModel : public cIonoModelBase {
 public:
  cIonoModel();
  explicit cIonoModel(const KlobucharCoeffs& coeffs);
  ~cIonoModel() override;

  void SetCoefficients(const KlobucharCoeffs& coeffs);
  bool IsInvalid() const;

  // L1 delay (m) at the time's seconds of week (GPS time) for azimuth and elevation (rad) seen
  // from a receiver at latitude and longitude (rad). second is always 0, third always 1. False
  // without valid coefficients or at an elevation of -0.0157 rad or below.
  bool GetDelay(cGpsTime time, float azimuth, float elevation, double latitude, double longitude,
                double& delay, double& second, uint32_t& third) override;

 private:
  KlobucharCoeffs coeffs;
};

double klobucharObliquity(float elevation);
