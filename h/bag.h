// CBag: a growable array of plain values (here pointers); it never frees what they point to.
// Room doubles when full and never shrinks but in SetSize.
#pragma once
#include "antenna_assert.h"

#define BAG_CHECK(condition) ANT_CHECK(condition, "h/bag")

template <typename T>
class CBag {
 public:
  explicit CBag(int initialSize) : ptr(nullptr) { Init(initialSize); }
  CBag(const CBag&) = delete;
  CBag& operator=(const CBag&) = delete;

  virtual ~CBag() { delete[] ptr; }
  virtual int GetCount() { return nUsed; }
  virtual void RemoveAll() { nUsed = 0; }
  virtual int Add(const T& item);
  virtual T& GetAt(int index) { return checkedAt(index); }
  virtual T& ElementAt(int index) { return checkedAt(index); }
  virtual int size() { return GetCount(); }
  virtual void RemoveTail() { RemoveAt(size() - 1); }
  virtual void RemoveHead() { RemoveAt(0); }
  virtual void SetSize(int newsize, T fill);

  void Init(int initialSize);
  T& operator[](int index) { return checkedAt(index); }
  void Append(const T& item) { Add(item); }
  void RemoveAt(int index);

  int nAlloc;
  int nUsed;
  T* ptr;

 private:
  // A bad index is reported and answered with a scratch element, never memory outside the array.
  T& checkedAt(int index) {
    if (BAG_CHECK(index >=0 && index<nUsed)) return ptr[index];
    static T scratch;
    scratch = T();
    return scratch;
  }
};

template <typename T>
void CBag<T>::Init(int initialSize) {
  BAG_CHECK(initialSize > 0);
  if (initialSize < 1) initialSize = 1;
  delete[] ptr;
  nAlloc = initialSize;
  ptr = new T[nAlloc];
  BAG_CHECK(ptr);
  nUsed = 0;
}

template <typename T>
int CBag<T>::Add(const T& item) {
  T copy = item;  // the item may live in the array being replaced
  if (nUsed == nAlloc) {
    T* grown = new T[2 * static_cast<long>(nAlloc)];
    for (int i = 0; i < nAlloc; ++i) grown[i] = ptr[i];
    delete[] ptr;
    ptr = grown;
    nAlloc *= 2;
  }
  ptr[nUsed] = copy;
  return nUsed++;
}

template <typename T>
void CBag<T>::RemoveAt(int index) {
  if (!BAG_CHECK(index >=0 && index<nUsed)) return;
  for (int i = index + 1; i < nUsed; ++i) ptr[i - 1] = ptr[i];
  --nUsed;
}

template <typename T>
void CBag<T>::SetSize(int newsize, T fill) {
  BAG_CHECK(newsize > 0);
  if (newsize >= size()) {
    while (size() < newsize) Add(fill);
    return;
  }
  CBag<T> kept(8);
  for (int i = 0; i < newsize; ++i) kept.Append(ptr[i]);
  Init(1);
  for (int i = 0; i < kept.GetCount(); ++i) Append(kept[i]);
}
