/*
 * Builds handle values from a process-wide serial and the kind, and maps each value to a
 * shared_ptr under the registry's own mutex. A lookup returns a counted reference, so an object
 * found just before another thread removes its handle lives until the caller lets go. Live totals
 * per kind sit in atomics outside that mutex, because all registries add to them.
 */
#include "handle_registry.h"

#include <atomic>

namespace plx {

namespace {
// Shared by every registry, so two registries never hand out the same value.
std::atomic<uintptr_t> g_next_serial{1};
// Matches HandleKind's uint8_t width, so g_live has 256 slots and any kind value indexes inside
// it.
constexpr int kKindBits = 8;
// Live handles per kind, across registries.
std::atomic<long> g_live[1 << kKindBits];
}  // namespace

const char* handle_kind_name(HandleKind kind) {
  static const char* const names[] = {
      nullptr, "File",      "Find",   "Thread",   "ConsoleBuffer", "ConsoleStd", "Process",
      "GdiDC", "GdiBitmap", "GdiPen", "GdiBrush", "GdiFont",       "Window",     "Menu",
      "Accel", "Icon",      "Cursor", "Instance", "Event",         "Other"};
  static_assert(sizeof names / sizeof names[0] == static_cast<size_t>(kLastHandleKind) + 1,
                "a name for every kind");
  const size_t i = static_cast<size_t>(kind);
  return i < sizeof names / sizeof names[0] ? names[i] : nullptr;
}

long live_handles(HandleKind kind) {
  return g_live[static_cast<uint8_t>(kind)].load();
}

HandleRegistry::~HandleRegistry() {
  // The map frees its objects by itself, but the shared totals must be lowered here. No lock is
  // taken, so no other thread may still use the registry.
  for (const auto& entry : entries_) g_live[static_cast<uint8_t>(entry.second.kind)].fetch_sub(1);
}

void* HandleRegistry::add(HandleKind kind, std::shared_ptr<void> obj) {
  // The kind fills the low 8 bits: serial 1 with File (1) gives 0x101.
  uintptr_t value = (g_next_serial.fetch_add(1) << kKindBits) | static_cast<uintptr_t>(kind);
  std::lock_guard<std::mutex> lock(mutex_);
  entries_[value] = Entry{kind, std::move(obj)};
  g_live[static_cast<uint8_t>(kind)].fetch_add(1);
  return reinterpret_cast<void*>(value);
}

std::shared_ptr<void> HandleRegistry::find(const void* h, HandleKind kind) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = entries_.find(reinterpret_cast<uintptr_t>(h));
  if (it == entries_.end() || it->second.kind != kind) return nullptr;
  return it->second.obj;
}

HandleKind HandleRegistry::kind_of(const void* h) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = entries_.find(reinterpret_cast<uintptr_t>(h));
  if (it == entries_.end()) return static_cast<HandleKind>(0);
  return it->second.kind;
}

bool HandleRegistry::remove(const void* h, HandleKind kind) {
  std::shared_ptr<void> doomed;  // released after the lock, in case its destructor calls back
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = entries_.find(reinterpret_cast<uintptr_t>(h));
    if (it == entries_.end() || it->second.kind != kind) return false;
    doomed = std::move(it->second.obj);
    entries_.erase(it);
    g_live[static_cast<uint8_t>(kind)].fetch_sub(1);
  }
  return true;
}

size_t HandleRegistry::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_.size();
}

}  // namespace plx
