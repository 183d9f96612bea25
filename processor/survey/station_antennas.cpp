/*
 * Holds one antenna object per station and answers phase-centre correction queries from it. The
 * create functions swap a station's object, and the correction functions read whichever object is
 * current, so a station's antenna has to be created before its corrections can differ from zero.
 */
#include "processor/survey/station_antennas.h"

#include "GPS/Antenna/AntennaFactory.h"

IXAntenna* stationAntenna1 = nullptr;
IXAntenna* stationAntenna2 = nullptr;

namespace {

constexpr int noNamingList = 4;

void replaceAntenna(IXAntenna*& station, int antennaNumber) {
  IXAntenna* next = antennaNumber != 0 ? GetAntennaByNumber(antennaNumber, noNamingList) : nullptr;
  if (station) station->Release();
  station = next;
}

void correction(IXAntenna* antenna, double elevation, double azimuth, double* l1, double* l2) {
  *l1 = 0.0;
  *l2 = 0.0;
  if (!antenna) return;
  double a = 0.0;
  double b = 0.0;
  // The results go to locals first, so a call that fails with -1 leaves both outputs at 0.
  if (antenna->GetPhaseCenterCorrection(elevation, azimuth, &a, &b) == -1) return;
  *l1 = a;
  *l2 = b;
}

}  // namespace

void selectNgsPhaseModel() { SetPhaseCenterModel("NGS"); }

void createStation1Antenna(int antennaNumber) { replaceAntenna(stationAntenna1, antennaNumber); }
void createStation2Antenna(int antennaNumber) { replaceAntenna(stationAntenna2, antennaNumber); }

void station1AntennaCorrection(double elevation, double azimuth, double* l1, double* l2) {
  correction(stationAntenna1, elevation, azimuth, l1, l2);
}

void station2AntennaCorrection(double elevation, double azimuth, double* l1, double* l2) {
  correction(stationAntenna2, elevation, azimuth, l1, l2);
}
