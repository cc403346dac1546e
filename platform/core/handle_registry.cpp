#include "handle_registry.h"

#include <atomic>

namespace plx {

namespace {
// Shared by every registry, so two registries never hand out the same value.
std::atomic<uintptr_t> g_next_serial{1};
constexpr int kKindBits = 8;
}  // namespace

void* HandleRegistry::add(HandleKind kind, std::shared_ptr<void> obj) {
  uintptr_t value = (g_next_serial.fetch_add(1) << kKindBits) | static_cast<uintptr_t>(kind);
  std::lock_guard<std::mutex> lock(mutex_);
  entries_[value] = Entry{kind, std::move(obj)};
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
  }
  return true;
}

size_t HandleRegistry::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_.size();
}

}  // namespace plx
