// Tropospheric delay of one station: zenith dry and wet delays of a fitted standard atmosphere
// by station height, and per-degree elevation mapping factors. Also the differential correction
// between two stations of a baseline.
#pragma once
#include <cstdint>

#include "processor/survey/epoch_store.h"

class cTropoModelBase {
 public:
  virtual bool GetDelay(float elevationDeg, double height, double& delay, double& delayRate,
                        double& wetMapping) = 0;
  virtual ~cTropoModelBase() = default;
};

class cTropoModel : public cTropoModelBase {
 public:
  cTropoModel();
  ~cTropoModel() override;

  // delay (m) and its rate by station height (m/m) at an elevation; wetMapping is the wet
  // factor. The zenith terms are recomputed only when the height moves by more than 0.1 m.
  bool GetDelay(float elevationDeg, double height, double& delay, double& delayRate,
                double& wetMapping) override;

  static void ComputeZenithDelays(double height, double& dry, double& wet, double& dryRate,
                                  double& wetRate);

 private:
  bool valid;
  double cachedHeight;
  double dryZenith;
  double wetZenith;
  double dryRate;
  double wetRate;
};

// Mapping factors of one degree of elevation: factor = m0 + m1 f + m2 f^2 for the fraction f.
struct TropoMappingRow {
  double dry[3];
  double wet[3];
};

// Row k covers elevations k to k + 1 degrees (k = 0..89).
const TropoMappingRow& tropoMappingRow(int k);

// The dry and wet mapping functions the table is fitted to (elevation in degrees).
double tropoDryMapping(double elevationDeg);
double tropoWetMapping(double elevationDeg);

// Differential delay of a station dh metres above the other, mean height meanH, at an elevation.
double tropoDelay(double dh, double meanH, double elevationDeg);
double tropoDelayAlt(double dh, double meanH, double elevationDeg);

// Writes into each of the n station-2 entries its station-1 partner's delay plus the differential
// delay of station 2 against station 1 (height h1), with station 2's height from the baseline's
// up component and length. The station-1 entries keep their delays.
void applyTropoCorrection(SatObs* const* list1, SatObs* const* list2, uint16_t n, double h1,
                          double up, double length);
