// The stations' antenna objects and their phase-centre corrections.
#pragma once

class IXAntenna;

// Null while the station has no antenna object.
extern IXAntenna* stationAntenna1;
extern IXAntenna* stationAntenna2;

// Selects the "NGS" phase-centre model.
void selectNgsPhaseModel();

// The station's object becomes the antenna of that number, null for 0 or an unknown number;
// the object it replaces is released.
void createStation1Antenna(int antennaNumber);
void createStation2Antenna(int antennaNumber);

// L1 and L2 phase-centre corrections (m) for an elevation and azimuth in radians; 0 without an
// object or when the object cannot give them.
void station1AntennaCorrection(double elevation, double azimuth, double* l1, double* l2);
void station2AntennaCorrection(double elevation, double azimuth, double* l1, double* l2);
