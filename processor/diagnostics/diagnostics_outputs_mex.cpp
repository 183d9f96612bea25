// The diagnostics matrices as the host call's output arguments. Used on the calling thread
// only, as the passes run there.
#include "mex.h"
#include "processor/diagnostics/diagnostics_outputs.h"

extern mxArray** mexOutputs;

namespace {

class MexDiagSink : public DiagMatrixSink {
 public:
  double* createMatrix(int which, uint32_t rows, uint32_t columns) override {
    // A matrix that no slot took is left to the host, which releases it when the call ends.
    matrix_[which] = mxCreateDoubleMatrix(rows, columns, mxREAL);
    return matrix_[which] ? mxGetPr(matrix_[which]) : nullptr;
  }

  void storeMatrix(int which, uint32_t columns, int slot) override {
    mxArray* m = matrix_[which];
    if (!m) return;
    if (columns < mxGetN(m)) mxSetN(m, columns);
    if (!mexOutputs) return;
    replaceSlot(slot, m);
    matrix_[which] = nullptr;
  }

  void storeInfo(int slot, const DiagInfo& info) override {
    static const char* fieldNames[] = {"refSV", "stn1FileName", "stn2FileName",
                                       "antennaTypeBase", "antennaTypeRover"};
    mxArray* s = mxCreateStructMatrix(1, 1, 5, fieldNames);
    mxSetField(s, 0, "refSV", scalar(info.refSV));
    mxSetField(s, 0, "stn1FileName", mxCreateString(info.stn1FileName));
    mxSetField(s, 0, "stn2FileName", mxCreateString(info.stn2FileName));
    mxSetField(s, 0, "antennaTypeBase", scalar(info.antennaTypeBase));
    mxSetField(s, 0, "antennaTypeRover", scalar(info.antennaTypeRover));
    if (!mexOutputs) {
      mxDestroyArray(s);
      return;
    }
    replaceSlot(slot, s);
  }

 private:
  static mxArray* scalar(double value) {
    mxArray* m = mxCreateDoubleMatrix(1, 1, mxREAL);
    *mxGetPr(m) = value;
    return m;
  }

  // Slots hold the gateway's empty matrices or arrays stored earlier in this call.
  static void replaceSlot(int slot, mxArray* value) {
    if (mexOutputs[slot]) mxDestroyArray(mexOutputs[slot]);
    mexOutputs[slot] = value;
  }

  mxArray* matrix_[2] = {};
};

MexDiagSink mexDiagSink;
const bool sinkInstalled = (setDiagMatrixSink(&mexDiagSink), true);

}  // namespace
