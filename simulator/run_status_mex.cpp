// The host function simGeneratorRunStatus, called through the MEX API. Errors of the call are
// trapped, so a missing or failing function lets the run go on.
#include "mex.h"
#include "simulator/run_status.h"

namespace {

double queryRunStatus() {
  mxArray* result[1] = {nullptr};
  mxArray* failure = mexCallMATLABWithTrap(1, result, 0, nullptr, "simGeneratorRunStatus");
  if (failure) {
    mxDestroyArray(failure);
    return 0.0;
  }
  double status = (result[0] && !mxIsEmpty(result[0])) ? mxGetScalar(result[0]) : 0.0;
  if (result[0]) mxDestroyArray(result[0]);
  return status;
}

void resetRunStatus() {
  mwSize dims[2] = {1, 1};
  mxArray* argument = mxCreateNumericArray(2, dims, mxINT16_CLASS, mxREAL);
  static_cast<int16_T*>(mxGetData(argument))[0] = 0;
  mxArray* result[1] = {nullptr};
  mxArray* failure = mexCallMATLABWithTrap(1, result, 1, &argument, "simGeneratorRunStatus");
  if (failure) mxDestroyArray(failure);
  if (result[0]) mxDestroyArray(result[0]);
  mxDestroyArray(argument);
}

}  // namespace

void installRunStatusHost() { setRunStatusHost({queryRunStatus, resetRunStatus}); }
