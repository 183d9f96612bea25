// The MATLAB/Octave gateway: checks the call, copies the option strings and scenario structs
// into persistent memory, creates the 32 outputs and runs the main function.
//
// mexErrMsgTxt does not return, so nothing here holds an object with a destructor across it,
// and the copies recorded so far are freed before an argument error is raised.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "mex.h"
#include "platform/console.h"
#include "processor/front/processor_main.h"
#include "processor/front/scenario_copies.h"
#include "processor/front/simulation_worker.h"
#include "simulator/run_status.h"
#include "simulator/scenario.h"

void installRunStatusHost();

namespace {

constexpr int maxInputs = 19;
constexpr int requiredOutputs = 32;
constexpr int persistentTableSize = 274;

void* persistentPtrs[persistentTableSize];
uint16_t persistentCount = 0;

}  // namespace

mxArray** mexOutputs = nullptr;

void freePersistentMemory() {
  for (uint16_t k = 0; k < persistentCount; ++k) mxFree(persistentPtrs[k]);
}

namespace {

void failCall(const char* text) {
  freePersistentMemory();
  persistentCount = 0;
  mexErrMsgTxt(text);
}

void mexSink(const char* text, void*) { mexPrintf("%s", text); }

// Allocates zero-filled persistent memory and records it; the table's last entry fails the call.
void* persistentCalloc(size_t count, size_t size) {
  void* memory = mxCalloc(count, size);
  mexMakeMemoryPersistent(memory);
  persistentPtrs[persistentCount++] = memory;
  if (persistentCount == persistentTableSize) failCall("Sim calloc pointer array exceeded");
  return memory;
}

// A persistent copy of a character row; null after failCall (which does not return).
char* copyString(const mxArray* text, const char* notText, const char* notRow,
                 const char* copyFailed, bool allowEmpty) {
  if (!text || !mxIsChar(text)) failCall(notText);
  size_t rows = mxGetM(text);
  if (rows > 1 || (rows == 0 && !allowEmpty)) failCall(notRow);
  uint16_t size = static_cast<uint16_t>(mxGetN(text) + 1);
  char* copy = static_cast<char*>(persistentCalloc(size ? size : 1, 1));
  if (rows == 0) return copy;
  if (mxGetString(text, copy, size) != 0) failCall(copyFailed);
  return copy;
}

char* copyStructString(const mxArray* text) {
  return copyString(text, "Sim control structure field is not string",
                    "Sim control structure field is not row vector",
                    "Sim structure string field copy failed", true);
}

double scalarField(const mxArray* s, mwIndex element, int field) {
  const mxArray* value = mxGetFieldByNumber(s, element, field);
  if (!value || mxIsEmpty(value) || !(mxIsNumeric(value) || mxIsLogical(value) ||
                                      mxIsChar(value))) {
    return 0.0;
  }
  return mxGetScalar(value);
}

void copyScalars(const mxArray* s, mwIndex element, double* target, int count) {
  for (int field = 0; field < count; ++field) target[field] = scalarField(s, element, field);
}

// What the shape check needs to know of a field's array.
ScenarioFieldShape shapeOf(const mxArray* value) {
  if (!value) return {0, 0, false, false};
  const bool sparse = mxIsSparse(value), complex = mxIsComplex(value);
  return {mxGetM(value), mxGetN(value), mxIsDouble(value) && !sparse && !complex, mxIsChar(value),
          sparse, complex};
}

// The matrix fields of the control record, each at its place in the run of doubles, in column
// order. Only a field of its fixed size as full real doubles is copied; an empty one stays zeros,
// and any other is refused before the run (noteShapeRefusal).
void copyControlMatrices(const mxArray* s, SimControl* control) {
  for (int field = simControlScalars + 1; field < simControlFields; ++field) {
    const mxArray* value = mxGetFieldByNumber(s, 0, field - 1);
    if (!value || mxIsEmpty(value) || scenarioFieldRefusal(1, field, shapeOf(value))) continue;
    const ScenarioMatrixPlace place = scenarioMatrixPlace(field);
    memcpy(control->matrix + place.offset, mxGetPr(value),
           static_cast<size_t>(place.elements) * sizeof(double));
  }
}

void copyPositions(const mxArray* s, size_t elements) {
  simPosition = static_cast<SimPosition*>(persistentCalloc(elements, sizeof(SimPosition)));
  simCounts.simPositionCount = static_cast<uint32_t>(elements);
  for (size_t e = 0; e < elements; ++e) copyScalars(s, e, simPosition[e].field, simPositionFields);
}

void copyControl(const mxArray* s) {
  simControl = static_cast<SimControl*>(persistentCalloc(1, sizeof(SimControl)));
  copyScalars(s, 0, simControl->scalar, simControlScalars);
  copyControlMatrices(s, simControl);
  simControl->text = copyStructString(mxGetFieldByNumber(s, 0, simControlFields - 1));
}

void copyStations(const mxArray* s, size_t elements) {
  simStation = static_cast<SimStation*>(persistentCalloc(elements, sizeof(SimStation)));
  simCounts.simStationCount = static_cast<uint32_t>(elements);
  for (size_t e = 0; e < elements; ++e) {
    copyScalars(s, e, simStation[e].field, simStationScalars);
    simStation[e].text[0] = copyStructString(mxGetFieldByNumber(s, e, simStationScalars));
    simStation[e].text[1] = copyStructString(mxGetFieldByNumber(s, e, simStationScalars + 1));
  }
}

ScenarioFieldShape fieldShape(const void* source, size_t element, int field) {
  return shapeOf(mxGetFieldByNumber(static_cast<const mxArray*>(source),
                                    static_cast<mwIndex>(element), field - 1));
}

// Notes the first field whose shape the simulator cannot read; the run refuses the scenario.
void noteShapeRefusal(const mxArray* s, int structsSeen, size_t elements) {
  if (scenarioShapeRefusal[0] != '\0') return;
  const char* why = scenarioStructRefusal(structsSeen, elements, fieldShape, s);
  if (why) snprintf(scenarioShapeRefusal, sizeof scenarioShapeRefusal, "%s", why);
}

void copyStruct(const mxArray* s, int structsSeen) {
  int fields = mxGetNumberOfFields(s);
  size_t elements = mxGetNumberOfElements(s);
  if (fields == 0) failCall("ERROR: Passing structure with zero fields");
  if (elements == 0) failCall("ERROR: Passing structure with zero elements");
  switch (structsSeen) {
    case 0:
      if (fields != simPositionFields) failCall("Sim Position structure field size mismatch");
      copyPositions(s, elements);
      break;
    case 1:
      if (fields != simControlFields) failCall("Sim Control structure field size mismatch");
      if (elements != 1) failCall("Sim Control structure elements zero or > 1");
      copyControl(s);
      break;
    case 2:
      if (fields != simStationFields) failCall("Sim Station structure field size mismatch");
      copyStations(s, elements);
      break;
    default: failCall("ERROR: Passing more than three structures");
  }
  noteShapeRefusal(s, structsSeen, elements);
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  simPosition = nullptr;
  simControl = nullptr;
  simStation = nullptr;
  simCounts = SimCounts{};
  persistentCount = 0;
  simThreadRunning = 0;
  scenarioShapeRefusal[0] = '\0';

  if (nrhs > maxInputs) mexErrMsgTxt("Too many input arguments");
  if (nrhs < 1) mexErrMsgTxt("No input arguments");
  if (nlhs != requiredOutputs) mexErrMsgTxt("Incorrect number of output arguments");

  char* argumentVector[maxInputs + 1] = {};
  int strings = 0;
  int structs = 0;
  for (int k = 0; k < nrhs; ++k) {
    if (mxIsStruct(prhs[k])) {
      copyStruct(prhs[k], structs++);
      continue;
    }
    argumentVector[++strings] =
        copyString(prhs[k], "tessio input parameters must be strings",
                   "tessio input must be a row vector", "Copy of input parameter failed", false);
  }

  mexOutputs = plhs;
  for (int k = 0; k < requiredOutputs; ++k) plhs[k] = mxCreateDoubleMatrix(0, 0, mxREAL);

  setConsoleSink(mexSink, nullptr);
  installRunStatusHost();
  processorMain(strings + 1, argumentVector);
  bool simulated = simThreadRunning;
  if (simulated) serveSimulationWorker();
  freePersistentMemory();
  // The worker's last step, made here on the calling thread once it has ended.
  if (simulated) simResetRunStatus();
  setConsoleSink(nullptr, nullptr);
}
