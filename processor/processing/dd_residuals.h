// Double-difference residuals of the pairs of a selection (entry 0 of both lists the reference,
// entries 1..n the pairs), written to an array and to the satellites' residual fields.
#pragma once
#include <cstdint>

#include "processor/survey/epoch_store.h"

// out[k - 1] = ddPhaseResidual of pair k. Types 0 and 1 also store each negated residual in the
// station-1 satellite's L1 or L2 phase residual field (the reference's is 0).
void phaseResiduals(SatObs* const* list1, SatObs* const* list2, double* out,
                    const double* ambiguities, int n, uint16_t type, uint8_t pFlag);
// The same with ddCodeResidual and the code residual fields.
void codeResiduals(SatObs* const* list1, SatObs* const* list2, double* out, int n, uint16_t type,
                   uint32_t systemFilter, uint8_t pFlag);
// out[k - 1] = ddGeometryFree of pair k.
void geometryFreeValues(SatObs* const* list1, SatObs* const* list2, double* out,
                        const double* ambiguitiesL1, const double* ambiguitiesL2, int n);
