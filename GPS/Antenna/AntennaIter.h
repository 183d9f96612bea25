// Iterator over the antennas of one naming list, as shared objects from the antenna cache.
#pragma once
#include "GPS/Antenna/Antenna.h"
#include "bag.h"

class IXAntIter : public IXUnknown {
 public:
  virtual IXAntenna* Current() = 0;  // no reference added for the caller
  virtual void Next() = 0;
  virtual void Reset() = 0;

 protected:
  ~IXAntIter() = default;
};

class CAntIter : public IXAntIter {
 public:
  explicit CAntIter(const char* listName);  // "" or null: every antenna
  CAntIter(const CAntIter&) = delete;
  CAntIter& operator=(const CAntIter&) = delete;

  int Query(void* pInterface) override;
  int Release() override;  // destroys the iterator and releases its antennas
  IXAntenna* Current() override;
  void Next() override;
  void Reset() override;
  virtual ~CAntIter();

 private:
  void Fill();

  char m_szList[1024];
  CBag<IXAntenna*> m_AntList;
  int m_nCurrent;
};
