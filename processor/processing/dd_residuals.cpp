/*
 * Evaluates one double difference per pair by handing a small per-pair function to a shared loop,
 * which fills the caller's array and, for L1 and L2, the station-1 satellites' residual fields.
 */
#include "processor/processing/dd_residuals.h"

#include "h/gnss_codes.h"
#include "processor/geometry/double_differences.h"

namespace {

// The values index SatObs::residuals directly, so their order fixes which slot each residual lands
// in.
enum ResidualField { fieldL1Phase = 0, fieldL1Code = 1, fieldL2Phase = 2, fieldL2Code = 3 };

// The residual field a type stores into; -1 for none.
int fieldOf(uint16_t type, bool code) {
  if (type == obsTypeL1) return code ? fieldL1Code : fieldL1Phase;
  if (type == obsTypeL2) return code ? fieldL2Code : fieldL2Phase;
  return -1;
}

template <typename Residual>
void storeResiduals(SatObs* const* list1, double* out, int n, int field, Residual residual) {
  // Runs even when n is 0, so a type with a field needs a valid entry 0.
  if (field >= 0) list1[0]->residuals[field] = 0.0;
  for (int k = 1; k <= n; ++k) {
    out[k - 1] = residual(k);
    // Pair 1 with a residual of 0.02 gives out[0] = 0.02 and stores -0.02 in list1[1].
    if (field >= 0) list1[k]->residuals[field] = -out[k - 1];
  }
}

}  // namespace

void phaseResiduals(SatObs* const* list1, SatObs* const* list2, double* out,
                    const double* ambiguities, int n, uint16_t type, uint8_t pFlag) {
  storeResiduals(list1, out, n, fieldOf(type, false), [&](int k) {
    return ddPhaseResidual(list1[0], list1[k], list2[0], list2[k], ambiguities, type, pFlag);
  });
}

void codeResiduals(SatObs* const* list1, SatObs* const* list2, double* out, int n, uint16_t type,
                   uint32_t systemFilter, uint8_t pFlag) {
  storeResiduals(list1, out, n, fieldOf(type, true), [&](int k) {
    return ddCodeResidual(list1[0], list1[k], list2[0], list2[k], type, systemFilter, pFlag);
  });
}

void geometryFreeValues(SatObs* const* list1, SatObs* const* list2, double* out,
                        const double* ambiguitiesL1, const double* ambiguitiesL2, int n) {
  // Field -1 leaves the satellites' residuals untouched, as this value takes both L1 and L2
  // ambiguities.
  storeResiduals(list1, out, n, -1, [&](int k) {
    return ddGeometryFree(list1[0], list1[k], list2[0], list2[k], ambiguitiesL1, ambiguitiesL2);
  });
}
