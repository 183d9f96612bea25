/*
 * Answers questions about one antenna from its library record and further library calls, and turns
 * measured heights and satellite directions into corrected values. Height conversions check the
 * method code first, replace -1 by the antenna's default method and give 255 a path of its own. A
 * phase-centre correction goes through LoadPTable, which replaces the held table when the model
 * name has changed, then InterpolatePcv, then bandCorrection for each band. An object starts with
 * a count of 0, gains references through the cache and deletes itself in the Release that brings
 * the count back to 0.
 */
#include "GPS/Antenna/Antenna.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "GPS/Antenna/AntennaCache.h"
#include "GPS/Antenna/AntennaFactory.h"

#define ANTENNA_CHECK(condition) ANT_CHECK(condition, "GPS/Antenna/Antenna")

namespace {

// Text selectors 2..7: the library property behind each and the room it needs.
struct PropertySelector {
  int id;
  int room;
};
// Indexed by selector minus 2, so the rows must stay in selector order: selector 7 takes row 5 and
// reads property 23.
const PropertySelector kPropertySelectors[] = {
    {2, 44}, {10, 24}, {5, 4}, {20, 44}, {21, 260}, {23, 24},
};

const char kUnknownMaker[] = "Korvath";

void copyOut(char* pBuffer, int nLen, const char* text) {
  std::snprintf(pBuffer, static_cast<size_t>(nLen), "%s", text);
}

bool endsWith(const char* text, const char* tail) {
  // The text must be longer than the tail, so a description that consists of the radome alone is
  // kept whole.
  size_t n = std::strlen(text), m = std::strlen(tail);
  return n > m && std::strcmp(text + n - m, tail) == 0;
}

int answer(bool* pOut, bool value) {
  if (!pOut) return -1;
  *pOut = value;
  return 0;
}

bool knownMethodCode(int nMethod) {
  return (nMethod >= -1 && nMethod <= 9) || nMethod == PhaseCenterMethod;
}

// Both ends of each range have a grid line. Elevations 0 to 90 in steps of 5 give 19 rows, and an
// azimuth step of 5 gives 73 columns because 0 and 360 are both stored: 1387 values. An azimuth
// step of 0 means one column for every direction.
size_t gridSize(const PTable& table) {
  int rows = (table.lastElevation - table.firstElevation) / table.elevationStep + 1;
  int columns = table.azimuthStep > 0 ? 360 / table.azimuthStep + 1 : 1;
  return static_cast<size_t>(rows) * static_cast<size_t>(columns);
}

// A table whose steps or range cannot drive the interpolation is refused, not used.
bool usableTable(const PTable& table) {
  // The steps are divisors in gridSize and InterpolatePcv, so this test has to come before either
  // of them sees the table.
  return table.lastElevation > 0 && table.elevationStep > 0 &&
         table.firstElevation <= table.lastElevation && table.l1Grid &&
         (!table.l2Present || table.l2Grid);
}

float* copyGrid(const float* grid, size_t count) {
  float* copy = new float[count];
  std::copy(grid, grid + count, copy);
  return copy;
}

double bandCorrection(const float offset[3], double variation, double elevation,
                      double azimuth) {
  // Projects the offset on the direction to the satellite and subtracts the variation. The offset
  // is divided by 1000 to match a variation in metres: with offset {0, 0, 100}, elevation 30
  // degrees and variation 0.002 the result is 0.05 - 0.002 = 0.048.
  return (offset[0] * std::cos(azimuth) / 1000.0 + offset[1] * std::sin(azimuth) / 1000.0) *
             std::cos(elevation) -
         variation + offset[2] / 1000.0 * std::sin(elevation);
}

}  // namespace

double RadToDeg(double radians) { return radians / 3.141592653589793 * 180.0; }

void FreePTable(PTable** pPTable) {
  if (!ANTENNA_CHECK(pPTable)) return;
  if (!*pPTable) return;
  delete[] (*pPTable)->l1Grid;
  delete[] (*pPTable)->l2Grid;
  delete *pPTable;
  *pPTable = nullptr;
}

CAntenna::CAntenna(const AntennaRecord& record) : m_Rec(record), m_pPTable(nullptr), m_cRef(0) {
  m_szModel[0] = '\0';
}

CAntenna::~CAntenna() {
  ANTENNA_CHECK(m_cRef == 0);
  FreePTable(&m_pPTable);
}

int CAntenna::Query(void*) {
  ANTENNA_CHECK(0);
  return 0;
}

void CAntenna::AddRef() { ++m_cRef; }

int CAntenna::Release() {
  if (!ANTENNA_CHECK(m_cRef > 0)) return 0;
  int32_t count = --m_cRef;
  if (count != 0) return count;
  // The slot is cleared before the delete; otherwise CacheFind would hand out a pointer to a
  // destroyed object.
  CacheRemove(m_Rec.number);
  delete this;
  return 0;
}

bool CAntenna::IsUnknownExt() const { return strcasecmp(m_Rec.fullName, UnknownExtName) == 0; }

int CAntenna::propertyText(int nId, char* pBuffer, int nLen) {
  // The library call is given no length, so the buffer has the largest room listed in
  // kPropertySelectors, and the caller's shorter buffer gets a cut copy.
  char text[260] = "";
  if (AntGetProperty(m_Rec.fullName, nId, text) != 0) return -1;
  text[sizeof text - 1] = '\0';
  copyOut(pBuffer, nLen, text);
  return 0;
}

int CAntenna::descriptionWithoutRadome(char* pBuffer, int nLen) {
  char description[sizeof m_Rec.description];
  copyOut(description, sizeof description, m_Rec.description);
  char radome[20];
  // Selector 7 fails for an empty radome, so the description is then copied unchanged. This call
  // back into GetString goes one level deep, since selector 7 leads to propertyText.
  if (GetString(7, radome, sizeof radome) == 0 && endsWith(description, radome)) {
    size_t end = std::strlen(description) - std::strlen(radome);
    while (end > 0 && description[end - 1] == ' ') --end;
    description[end] = '\0';
  }
  copyOut(pBuffer, nLen, description);
  return 0;
}

int CAntenna::GetString(int nSelector, char* pBuffer, int nLen) {
  if (!ANTENNA_CHECK(nLen > 1) || !pBuffer) return -1;
  pBuffer[0] = '\0';
  if (nSelector < 0 || nSelector > 8) return -2;
  bool unknown = IsUnknownExt();
  int result = 0;
  if (nSelector == 0) {
    copyOut(pBuffer, nLen, m_Rec.fullName);
  } else if (unknown && (nSelector == 1 || nSelector == 8)) {
    copyOut(pBuffer, nLen, UnknownExternalName);
  } else if (unknown && nSelector == 2) {
    copyOut(pBuffer, nLen, kUnknownMaker);
  } else if (unknown && nSelector == 3) {
    copyOut(pBuffer, nLen, UnknownExtName);
  } else if (nSelector == 1) {
    copyOut(pBuffer, nLen, m_Rec.description);
  } else if (nSelector == 8) {
    result = descriptionWithoutRadome(pBuffer, nLen);
  } else {
    result = propertyText(kPropertySelectors[nSelector - 2].id, pBuffer, nLen);
  }
  // An empty text counts as a failure, so a caller that gets 0 has at least one character.
  if (result == 0 && pBuffer[0] == '\0') return -1;
  return result;
}

int CAntenna::GetMethodCount(int* pOut) {
  if (!pOut) return -1;
  // Counts the leading codes in 0..9 and stops at the first other value; the extra one is the
  // phase-centre entry that GetMethod puts at index 0. Codes {0, 1, 5, -1, ...} give 4.
  int count = 0;
  while (count < 10 && m_Rec.methods[count] >= 0 && m_Rec.methods[count] <= 9) ++count;
  *pOut = count + 1;
  return 0;
}

int CAntenna::GetMethod(int i, int* pCode, char* pName, int nLen) {
  if (i < 0 || i > 10) {
    ANTENNA_CHECK(0);
    return -1;
  }
  if (!pCode || !pName || nLen <= 0) return -1;
  if (i == 0) {
    *pCode = PhaseCenterMethod;
    copyOut(pName, nLen, antTitle);
    return 0;
  }
  MethodRecord record;
  // Index 0 is taken by the phase centre, so indices 1..10 map to record entries 0..9.
  int code = m_Rec.methods[i - 1];
  if (AntGetMethod(m_Rec.fullName, static_cast<int16_t>(code), &record) != 0) return -1;
  *pCode = code;
  record.name[sizeof record.name - 1] = '\0';
  copyOut(pName, nLen, record.name);
  return 0;
}

int CAntenna::GetMethodName(int nMethod, char* pBuffer, int nLen) {
  if (!ANTENNA_CHECK(nLen > 0) || !pBuffer) return -1;
  int count = 0;
  GetMethodCount(&count);
  for (int i = 0; i < count; ++i) {
    int code = 0;
    // The caller's buffer receives the name of each method tried, so a match leaves the right name
    // in place and both failure paths must empty it.
    if (GetMethod(i, &code, pBuffer, nLen) != 0) {
      pBuffer[0] = '\0';
      return -1;
    }
    if (code == nMethod) return 0;
  }
  pBuffer[0] = '\0';
  return -1;
}

int CAntenna::GetInt(int nSelector, int* pOut) {
  if (!pOut) return -1;
  // The unknown antenna answers 0 whatever the selector is. SlantToVertical therefore uses method
  // 0 for its phase-centre case.
  if (IsUnknownExt()) {
    *pOut = 0;
    return 0;
  }
  switch (nSelector) {
    case 0: *pOut = defaultMethod(); return 0;
    case 1: return integerProperty(9, pOut);
    case 2: *pOut = PhaseCenterMethod; return 0;
    default: return -2;
  }
}

int CAntenna::defaultMethod() const { return m_Rec.defaultMethod < 0 ? 0 : m_Rec.defaultMethod; }

int CAntenna::methodRecord(int nMethod, MethodRecord* pRecord) {
  return AntGetMethod(m_Rec.fullName, static_cast<int16_t>(nMethod), pRecord) == 0 ? 0 : -1;
}

// Height conversions take the methods -1..9 and 255 and need an output.
static bool acceptedMethod(const double* pOut, int nMethod) {
  if (!knownMethodCode(nMethod)) {
    ANTENNA_CHECK(0);
    return false;
  }
  return pOut != nullptr;
}

int CAntenna::HeightToPhaseCenter(double* pOut, double height, int nMethod) {
  if (!acceptedMethod(pOut, nMethod)) return -1;
  // A height already given at the phase centre needs no reduction and no library call.
  if (nMethod == PhaseCenterMethod) return (*pOut = height), 0;
  if (nMethod == -1) nMethod = defaultMethod();
  int16_t method = static_cast<int16_t>(nMethod);
  return AntReduceHeight(height, pOut, m_Rec.fullName, method) == 0 ? 0 : -1;
}

int CAntenna::HeightByMethodRecord(double* pOut, double height, int nMethod) {
  if (!acceptedMethod(pOut, nMethod)) return -1;
  if (nMethod == PhaseCenterMethod) return (*pOut = height), 0;
  if (nMethod == -1) nMethod = defaultMethod();
  MethodRecord record;
  if (methodRecord(nMethod, &record) != 0) return -1;
  return AntReduceHeightRec(height, pOut, &record) == 0 ? 0 : -1;
}

int CAntenna::SlantToVertical(double* pOut, double height, int nMethod) {
  if (!acceptedMethod(pOut, nMethod)) return -1;
  bool phaseCentre = nMethod == PhaseCenterMethod;
  if (nMethod == -1) nMethod = defaultMethod();
  // Code 255 has no method record to look up, so the method named by property 9 supplies the
  // vertical offset instead.
  if (phaseCentre && GetInt(1, &nMethod) != 0) return -1;
  MethodRecord record;
  if (methodRecord(nMethod, &record) != 0) return -1;
  if (phaseCentre) {
    *pOut = height - record.verticalOffset;
    return 0;
  }
  // The slant height is the hypotenuse and the radius one leg of a right triangle. With height
  // 0.5, slant offset 0 and radius 0.3 the square is 0.25 - 0.09 = 0.16, giving 0.4. A slant
  // shorter than the radius has no solution and fails; a negative slant keeps its sign.
  double slant = height + record.slantOffset;
  double square = slant * slant - record.radius * record.radius;
  if (square < 0.0) return -1;
  *pOut = slant < 0.0 ? -std::sqrt(square) : std::sqrt(square);
  return 0;
}

// Has a side effect: on a mismatch it stores the new model name and frees the old table, so
// pointers from PhaseTable() do not outlive a model change. Both names are cut to the same size
// before they are compared.
bool CAntenna::IsPTableCurrent() {
  const char* model = GetPhaseCenterModel();
  // No model name (the library failed) matches no table: "" is never a model's name.
  char current[sizeof m_szModel];
  copyOut(current, sizeof current, model ? model : "");
  if (model && std::strcmp(current, m_szModel) == 0) return true;
  std::memcpy(m_szModel, current, sizeof m_szModel);
  FreePTable(&m_pPTable);
  return false;
}

bool CAntenna::LoadPTable() {
  // A matching name with no table means that loading already failed for this model. It is not
  // tried again until the model name changes.
  if (IsPTableCurrent()) return m_pPTable != nullptr;
  if (m_szModel[0] == '\0') return false;
  if (AntCheckPhaseData(m_Rec.fullName) != 0) return false;
  PTable table;
  if (AntGetPhaseTable(m_Rec.fullName, &table) != 0 || !usableTable(table)) return false;
  size_t count = gridSize(table);
  // The struct copy still carries the library's grid pointers. Both are replaced at once by own
  // copies, because FreePTable deletes them.
  m_pPTable = new PTable(table);
  m_pPTable->l1Grid = copyGrid(table.l1Grid, count);
  m_pPTable->l2Grid = table.l2Present ? copyGrid(table.l2Grid, count) : nullptr;
  return true;
}

bool CAntenna::InterpolatePcv(double elevation, double azimuth, double* pL1, double* pL2) const {
  const PTable& t = *m_pPTable;
  double e = std::fabs(RadToDeg(elevation));
  double a = RadToDeg(azimuth);
  // Must come before the casts to int below, which are undefined for NaN and infinity.
  if (!std::isfinite(e) || !std::isfinite(a)) return false;
  // Elevations beyond the table take its edge rows; azimuths are folded into 0..360.
  e = std::clamp(e, static_cast<double>(t.firstElevation), static_cast<double>(t.lastElevation));
  // fmod keeps the sign, so -30 stays -30 here and becomes 330 on the next line. Exactly 360 is
  // left alone and uses the last column.
  if (a < 0.0 || a > 360.0) a = std::fmod(a, 360.0);
  if (a < 0.0) a += 360.0;
  if (t.azimuthStep <= 0) a = 0.0;

  int rows = (t.lastElevation - t.firstElevation) / t.elevationStep;  // R
  int columns = t.azimuthStep > 0 ? 360 / t.azimuthStep + 1 : 1;     // C
  int i0 = static_cast<int>((e - t.firstElevation) / t.elevationStep);
  int lo = std::max(i0, 0);
  int hi = std::max(i0 + 1, 0);
  // On the top row there is no row above, so both rows are the same and the elevation weight u
  // cancels out.
  if (hi > rows) hi = lo;
  int j0 = 0, j1 = 0;
  double w = 0.0;
  if (t.azimuthStep > 0) {
    // With a step of 5, azimuth 7 lies between columns 1 and 2 with w = 0.4. Azimuth 360 gives
    // column 72 twice and w = 0, so no read passes the end of the row.
    j0 = std::min(static_cast<int>(a / t.azimuthStep), columns - 1);
    j1 = std::min(j0 + 1, columns - 1);
    w = (a - j0 * t.azimuthStep) / t.azimuthStep;
  }
  // Fraction of the way from row lo to row hi: with rows from 0 in steps of 5, elevation 12 gives
  // lo = 2, hi = 3 and u = 0.4.
  double u = (e - (hi - 1) * t.elevationStep - t.firstElevation) / t.elevationStep;
  // Bilinear mean of the four corner values, whose weights add up to 1; the grid is stored row by
  // row.
  auto variation = [&](const float* g) {
    double va = g[lo * columns + j0], vb = g[lo * columns + j1];
    double vc = g[hi * columns + j1], vd = g[hi * columns + j0];
    return ((1 - w) * (1 - u) * va + (1 - u) * w * vb + w * u * vc + (1 - w) * u * vd) / 1000.0;
  };
  *pL1 = variation(t.l1Grid);
  *pL2 = t.l2Present ? variation(t.l2Grid) : 0.0;
  return true;
}

int CAntenna::GetPhaseCenterCorrection(double elevation, double azimuth, double* pL1,
                                       double* pL2) {
  if (!pL1 || !pL2) return -1;
  *pL1 = 0.0;
  *pL2 = 0.0;
  if (!LoadPTable() || !ANTENNA_CHECK(m_pPTable)) return -1;
  double v1 = 0.0, v2 = 0.0;
  // The results go to locals first, so the outputs keep their zeros on failure. Without an L2 grid
  // v2 is 0 and the L2 correction is the offset part alone.
  if (!InterpolatePcv(elevation, azimuth, &v1, &v2)) return -1;
  *pL1 = bandCorrection(m_pPTable->l1Offset, v1, elevation, azimuth);
  *pL2 = bandCorrection(m_pPTable->l2Offset, v2, elevation, azimuth);
  return 0;
}

int CAntenna::IsUnknownExternal(bool* pOut) { return answer(pOut, IsUnknownExt()); }

int CAntenna::HasPhaseTable(bool* pOut) { return pOut ? answer(pOut, LoadPTable()) : -1; }

int CAntenna::HasPhaseData(bool* pOut) {
  return pOut ? answer(pOut, AntCheckPhaseData(m_Rec.fullName) == 0) : -1;
}

int CAntenna::GetProperty7(int* pOut) { return integerProperty(7, pOut); }

int CAntenna::GetFlag22(bool* pOut) {
  int value = 0;
  if (integerProperty(22, &value) != 0) return -1;
  // Only the value 1 reads as true; any other value is a successful false.
  return answer(pOut, value == 1);
}

int CAntenna::integerProperty(int nId, int* pOut) {
  int16_t value = 0;
  if (!pOut || AntGetProperty(m_Rec.fullName, nId, &value) != 0) return -1;
  *pOut = value;
  return 0;
}
