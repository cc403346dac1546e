// One registry of live handles for a family of platform objects (kernel objects, GDI
// objects, windows, ...). Handle values are never reused, so a stale handle is simply
// not found: the call fails with ERROR_INVALID_HANDLE instead of touching freed memory.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace plx {

// Kinds share one numbering across registries, so a handle of one kind passed where
// another is expected is rejected.
enum class HandleKind : uint8_t {
  File = 1,
  Find,
  Thread,
  ConsoleBuffer,
  ConsoleStd,
  Process,
  GdiDC,
  GdiBitmap,
  GdiPen,
  GdiBrush,
  GdiFont,
  Window,
  Menu,
  Accel,
  Icon,
  Cursor,
  Instance,
  Event,
  // The image layer's bitmaps, and any object without a kind of its own.
  Other,
};

// A kind's name as the test-only count of live handles takes it (PlxLiveObjects): the
// enumerator's own name. Null for a value that is no kind.
const char* handle_kind_name(HandleKind kind);
// The last kind.
constexpr HandleKind kLastHandleKind = HandleKind::Other;

// How many handles of `kind` are live in all registries together.
long live_handles(HandleKind kind);

class HandleRegistry {
 public:
  // Registers obj and returns its new handle value (never null, never -1).
  void* add(HandleKind kind, std::shared_ptr<void> obj);
  // The object behind h when h is live and of that kind; null otherwise.
  std::shared_ptr<void> find(const void* h, HandleKind kind) const;
  template <class T>
  std::shared_ptr<T> find_as(const void* h, HandleKind kind) const {
    return std::static_pointer_cast<T>(find(h, kind));
  }
  // The kind of a live handle, or 0 when h is not live.
  HandleKind kind_of(const void* h) const;
  // Forgets h; false when it was not live or not of that kind.
  bool remove(const void* h, HandleKind kind);
  size_t size() const;
  // Its handles stop counting as live.
  ~HandleRegistry();

 private:
  struct Entry {
    HandleKind kind;
    std::shared_ptr<void> obj;
  };
  mutable std::mutex mutex_;
  std::map<uintptr_t, Entry> entries_;
};

}  // namespace plx
