// Station records and ephemeris tables of the loaded survey.
#include "processor/survey/station_records.h"

GpsEphEntry gpsEphTable[gpsEphEntries];
GalEphEntry galEphTable[galEphEntries];
GloEphEntry gloEphTable[gloEphEntries];

uint8_t dataTypes[2][dataTypeSats][dataTypeCount];

char station1FileName[255];
char station2FileName[255];
uint16_t antennaTypeBaseCode;
uint16_t antennaTypeRoverCode;
double station1Xyz[3];
double station2Xyz[3];
int stationPosFromIni;
double refBaseline[3];
int refBaselineAvailable;
char resultsFileName[260];
FILE* resultsFile;

BasePosRec basePosRecs[basePosRecCount];
BasePosRec& basePos1 = basePosRecs[0];
BasePosRec& basePos2 = basePosRecs[1];
IonoUtcRec ionoUtc1;
IonoUtcRec ionoUtc2;

namespace {

template <typename Entry, int n>
void clearTable(Entry (&table)[n]) {
  // Entry{} zeroes the counters along with the ephemerides, and going entry by entry keeps the
  // temporary to one entry instead of a whole table.
  for (Entry& entry : table) entry = Entry{};
}

}  // namespace

// A stored posType of 0 gives way to whatever comes next, even another record without a fix. After
// that only a fix with a strictly smaller quality wins: against a stored 2.0, 1.8 replaces it and
// 2.0 does not.
bool basePosReplaces(const BasePosRec& stored, uint8_t newType, double newQuality) {
  if (stored.posType == 0) return true;
  return newType == posTypeFix && newQuality < stored.quality;
}

void clearGpsEphTable() { clearTable(gpsEphTable); }

void clearGalEphTable() { clearTable(galEphTable); }

void clearGloEphTable() { clearTable(gloEphTable); }

void markDataType(StationDataTypes& types, int satIndex, DataType type) {
  if (satIndex < 0 || satIndex >= dataTypeSats) return;
  types[satIndex][type] = 1;
}

// Station 0 gives the first record and a nonzero number gives the second.
BasePosRec& basePosOf(uint16_t station) { return station ? basePos2 : basePos1; }

IonoUtcRec& ionoUtcOf(uint16_t station) { return station ? ionoUtc2 : ionoUtc1; }
