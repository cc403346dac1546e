// kcpplib containers: CKArray<T>, an owning array whose size changes only on request, and
// CKTable<T>, a growable list on top of it whose array size is its capacity.
//
// Both have virtual operations so a table can be handed around as an array. Indexes are
// checked as unsigned values, so a negative index is out of range like any other.
// Failures are thrown as the CKError family (kerror.h); an element assignment that
// throws propagates out of the operation that made it, and no storage is leaked.
// Element equality (IsEqual, Find) is the element type's operator==; kmatrix.h supplies
// one for matrices (same shape, every float equal, so a NaN never matches). Those two
// operations are virtual and so always built: T needs operator== and a default
// constructor (elements are value-initialised, so pointers start null).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <new>

#include "kerror.h"

class C2DOpe;

template <class T>
class CKArray {
 public:
  // `size` value-initialised elements. A negative size, or no storage: CKMemoryError 2.
  explicit CKArray(int size = 0) : CKArray(size, KERR_ARRAY_MEMORY) {}
  // A deep copy: own storage of other's size holding copies of all its elements.
  CKArray(const CKArray& other) : CKArray(other.size, KERR_ARRAY_MEMORY) {
    CopyElements(other.data, static_cast<uint32_t>(size));
  }
  // Same as Copy(other).
  CKArray& operator=(const CKArray& other) {
    Copy(other);
    return *this;
  }

  // Releases the storage (destroying every element).
  virtual ~CKArray() { delete[] data; }

  // Reallocates to `newSize` elements, keeping the first min(old, new) by assignment.
  // A negative size, or no storage: CKMemoryError 2, and the array is unchanged.
  virtual void SetSize(int newSize) {
    if (newSize < 0) throw CKMemoryError(KERR_ARRAY_MEMORY);
    std::unique_ptr<T[]> fresh(Allocate(static_cast<uint32_t>(newSize), KERR_ARRAY_MEMORY));
    const uint32_t keep = static_cast<uint32_t>(newSize) < static_cast<uint32_t>(size)
                              ? static_cast<uint32_t>(newSize)
                              : static_cast<uint32_t>(size);
    for (uint32_t i = 0; i < keep; ++i) fresh[i] = data[i];
    delete[] data;
    data = fresh.release();
    size = newSize;
  }

  // Releases the current storage and takes ownership of `storage`, which must come from
  // array new of `newSize` elements. A null storage or a negative size is taken as an
  // empty array (the storage is still owned and released later).
  virtual void Attach(T* storage, int newSize) {
    if (storage != data) delete[] data;
    data = storage;
    size = (storage == nullptr || newSize < 0) ? 0 : newSize;
  }

  // The number of elements of the storage (a table's capacity).
  virtual int GetSize() const { return size; }

  // The element at `index`; CKRangeError 1 with that index unless index < size.
  virtual T& At(int index) {
    if (static_cast<uint32_t>(index) < static_cast<uint32_t>(size))
      return data[static_cast<uint32_t>(index)];
    throw CKRangeError(KERR_ARRAY_RANGE, index);
  }
  // Read-only access with the same check; dispatches to the virtual At.
  const T& At(int index) const { return const_cast<CKArray*>(this)->At(index); }

  // Becomes a copy of `other`'s storage: SetSize(other size), then every element by
  // assignment. Copying an array onto itself does nothing. Returns this array.
  virtual CKArray& Copy(const CKArray& other) {
    if (&other != this) {
      SetSize(other.size);
      CopyElements(other.data, static_cast<uint32_t>(size));
    }
    return *this;
  }

  // True when both sizes are equal and every element pair is equal; for a table this
  // compares capacities and the whole storage, used or not.
  virtual bool IsEqual(const CKArray& other) const {
    if (size != other.size) return false;
    for (uint32_t i = 0; i < static_cast<uint32_t>(size); ++i) {
      if (!(data[i] == other.data[i])) return false;
    }
    return true;
  }

 protected:
  // Like the public constructor, with the memory error code of the derived class.
  CKArray(int count, int memoryErrorCode) {
    if (count < 0) throw CKMemoryError(memoryErrorCode);
    data = Allocate(static_cast<uint32_t>(count), memoryErrorCode);
    size = count;
  }

  // `n` value-initialised elements from array new; no storage: CKMemoryError(code).
  static T* Allocate(uint32_t n, int memoryErrorCode) {
    try {
      return new T[n]();
    } catch (const std::bad_alloc&) {
      throw CKMemoryError(memoryErrorCode);
    }
  }

  void CopyElements(const T* from, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) data[i] = from[i];
  }

  bool OwnsAddress(const T* p) const {
    std::less<const T*> before;
    return !before(p, data) && before(p, data + static_cast<uint32_t>(size));
  }

  int size = 0;       // number of elements of `data`; a capacity of 2^31 or more reads negative
  T* data = nullptr;  // owned, from array new
};

template <class T>
class CKTable : public CKArray<T> {
  using Base = CKArray<T>;

 public:
  // An empty table of `capacity` elements that grows by `growthStep` elements at a time
  // (0: the capacity doubles). A negative capacity, or no storage: CKMemoryError 0x502.
  explicit CKTable(int capacity = 0, int growthStep = 0)
      : Base(capacity, KERR_TABLE_MEMORY), growth(growthStep), count(0) {}
  // Capacity and count are other's count, growth is other's; the used elements are
  // copied. No storage: CKMemoryError 0x502.
  CKTable(const CKTable& other)
      : Base(other.count, KERR_TABLE_MEMORY), growth(other.growth), count(0) {
    this->CopyElements(other.data, static_cast<uint32_t>(other.count));
    count = other.count;
  }
  // Same as Assign(other).
  CKTable& operator=(const CKTable& other) {
    Assign(other);
    return *this;
  }

  // As for an array; the count is cut back to the new size, so it never exceeds the
  // capacity (Copy from a smaller array goes through here).
  void SetSize(int newSize) override {
    Base::SetSize(newSize);
    ClampCount();
  }
  // As for an array; the count is cut back to the new size.
  void Attach(T* storage, int newSize) override {
    Base::Attach(storage, newSize);
    ClampCount();
  }

  // Enlarges the capacity by `growth` elements, or doubles it when growth is 0 (0 becomes
  // 1), in unsigned 32-bit arithmetic; a doubling that overflows gives 0xFFFFFFFF. When
  // the new capacity would not exceed the old one: CKRangeError 0x503 with the old
  // capacity. No storage: CKMemoryError 0x502. The used elements are kept.
  virtual void Grow() {
    const uint32_t old = static_cast<uint32_t>(this->size);
    uint32_t capacity;
    if (growth != 0) {
      capacity = old + static_cast<uint32_t>(growth);
    } else if (old == 0) {
      capacity = 1;
    } else {
      capacity = old > 0x7FFFFFFFu ? 0xFFFFFFFFu : old * 2u;
    }
    if (capacity <= old) throw CKRangeError(KERR_TABLE_NO_GROWTH, this->size);
    std::unique_ptr<T[]> fresh(Base::Allocate(capacity, KERR_TABLE_MEMORY));
    for (uint32_t i = 0; i < static_cast<uint32_t>(count); ++i) fresh[i] = this->data[i];
    delete[] this->data;
    this->data = fresh.release();
    this->size = static_cast<int>(capacity);
  }

  // One past the last used element.
  virtual T* End() { return this->data + static_cast<uint32_t>(count); }
  const T* End() const { return this->data + static_cast<uint32_t>(count); }

  // The number of used elements, 0 <= count <= capacity.
  virtual int GetCount() const { return count; }

  // The used element at `index`; CKRangeError 0x501 with that index unless index < count.
  virtual T& Item(int index) {
    if (static_cast<uint32_t>(index) < static_cast<uint32_t>(count))
      return this->data[static_cast<uint32_t>(index)];
    throw CKRangeError(KERR_TABLE_RANGE, index);
  }
  // Read-only access with the same check; dispatches to the virtual Item.
  const T& Item(int index) const { return const_cast<CKTable*>(this)->Item(index); }

  // Becomes a copy of other's used elements. The storage is kept when it holds them
  // (even when larger), else replaced by exactly other's count (no storage: CKMemoryError
  // 0x502, the table unchanged). Growth is not copied. Returns this table.
  virtual CKTable& Assign(const CKTable& other) {
    if (&other == this) return *this;
    if (static_cast<uint32_t>(this->size) < static_cast<uint32_t>(other.count)) {
      T* fresh = Base::Allocate(static_cast<uint32_t>(other.count), KERR_TABLE_MEMORY);
      delete[] this->data;
      this->data = fresh;
      this->size = other.count;
    }
    count = 0;
    while (count < other.count) {
      this->data[count] = other.data[count];
      ++count;
    }
    return *this;
  }

  // Forgets the used elements; capacity and storage (and the old values) stay.
  virtual void Clear() { count = 0; }

  // Appends a copy of `item`, growing first when the table is full; returns the new count.
  // `item` may be an element of this table itself.
  virtual int Add(const T& item) {
    if (static_cast<uint32_t>(count) >= static_cast<uint32_t>(this->size)) {
      if (this->OwnsAddress(&item)) {
        // Growing releases the storage that `item` lives in.
        T keep(item);
        Grow();
        this->data[count] = keep;
        return ++count;
      }
      Grow();
    }
    this->data[count] = item;
    return ++count;
  }

  // The lowest used index whose element equals `item`, or -1.
  virtual int Find(const T& item) const {
    for (int i = 0; i < count; ++i) {
      if (this->data[i] == item) return i;
    }
    return -1;
  }

  // True when no element is used.
  virtual bool IsEmpty() const { return count == 0; }

  // The step Grow adds (0: doubling).
  int GetGrowth() const { return growth; }

  // Whole-table operations of a table of positions (defined in kmatrix.h for
  // CKTable<C2DPos> only). Each rewrites every used position p by assignment:
  // -= gives p - op, *= gives C2DPos(p x op) through the general matrix product, and
  // Transform gives p * op; the last two agree exactly. A failure part-way leaves the
  // positions before it rewritten.
  void operator-=(C2DOpe op);
  void operator*=(C2DOpe op);
  void Transform(C2DOpe op);

 protected:
  void ClampCount() {
    if (static_cast<uint32_t>(count) > static_cast<uint32_t>(this->size)) count = this->size;
  }

  int growth;  // elements added by Grow; 0 doubles the capacity
  int count;   // used elements: data[0] .. data[count - 1]
};
