// Antenna objects: one per antenna of the antenna data library, reference counted, created only
// through the antenna cache. They answer name, property and method questions, convert heights and
// give L1/L2 phase-centre corrections from a phase table loaded per phase-centre model.
#pragma once
#include <atomic>
#include <cstdint>

#include "platform/antenna_data_library.h"

class IXUnknown {
 public:
  virtual int Query(void* pInterface) = 0;
  virtual int Release() = 0;

 protected:
  ~IXUnknown() = default;
};

// Every operation returns 0 on success, -1 on failure, -2 for a bad selector.
class IXAntenna : public IXUnknown {
 public:
  virtual int GetString(int nSelector, char* pBuffer, int nLen) = 0;
  virtual int GetMethodName(int nMethod, char* pBuffer, int nLen) = 0;
  virtual int GetMethod(int i, int* pCode, char* pName, int nLen) = 0;
  virtual int GetInt(int nSelector, int* pOut) = 0;
  virtual int GetMethodCount(int* pOut) = 0;
  virtual int HeightToPhaseCenter(double* pOut, double height, int nMethod) = 0;
  virtual int HeightByMethodRecord(double* pOut, double height, int nMethod) = 0;
  virtual int SlantToVertical(double* pOut, double height, int nMethod) = 0;
  // Elevation and azimuth in radians; L1 and L2 corrections in metres (0 on failure).
  virtual int GetPhaseCenterCorrection(double elevation, double azimuth, double* pL1,
                                       double* pL2) = 0;
  virtual int IsUnknownExternal(bool* pOut) = 0;
  virtual int HasPhaseTable(bool* pOut) = 0;
  virtual int GetProperty7(int* pOut) = 0;
  virtual int HasPhaseData(bool* pOut) = 0;
  virtual int GetFlag22(bool* pOut) = 0;

 protected:
  ~IXAntenna() = default;
};

double RadToDeg(double radians);

// Frees a phase table and its grids and nulls the pointer.
void FreePTable(PTable** pPTable);

class CAntenna : public IXAntenna {
 public:
  explicit CAntenna(const AntennaRecord& record);
  CAntenna(const CAntenna&) = delete;
  CAntenna& operator=(const CAntenna&) = delete;

  int Query(void* pInterface) override;
  int Release() override;
  int GetString(int nSelector, char* pBuffer, int nLen) override;
  int GetMethodName(int nMethod, char* pBuffer, int nLen) override;
  int GetMethod(int i, int* pCode, char* pName, int nLen) override;
  int GetInt(int nSelector, int* pOut) override;
  int GetMethodCount(int* pOut) override;
  int HeightToPhaseCenter(double* pOut, double height, int nMethod) override;
  int HeightByMethodRecord(double* pOut, double height, int nMethod) override;
  int SlantToVertical(double* pOut, double height, int nMethod) override;
  int GetPhaseCenterCorrection(double elevation, double azimuth, double* pL1,
                               double* pL2) override;
  int IsUnknownExternal(bool* pOut) override;
  int HasPhaseTable(bool* pOut) override;
  int GetProperty7(int* pOut) override;
  int HasPhaseData(bool* pOut) override;
  int GetFlag22(bool* pOut) override;
  virtual ~CAntenna();

  void AddRef();
  const char* GetName() const { return m_Rec.fullName; }
  bool IsUnknownExt() const;
  bool LoadPTable();
  bool IsPTableCurrent();
  // Variations in metres from the loaded table; false for angles that are not finite.
  bool InterpolatePcv(double elevation, double azimuth, double* pL1, double* pL2) const;

  int RefCount() const { return m_cRef.load(); }
  const PTable* PhaseTable() const { return m_pPTable; }

 private:
  int propertyText(int nId, char* pBuffer, int nLen);
  int integerProperty(int nId, int* pOut);  // a 16-bit property widened with its sign
  int descriptionWithoutRadome(char* pBuffer, int nLen);
  int defaultMethod() const;
  int methodRecord(int nMethod, MethodRecord* pRecord);

  AntennaRecord m_Rec;
  PTable* m_pPTable;
  char m_szModel[21];
  std::atomic<int32_t> m_cRef;
};
