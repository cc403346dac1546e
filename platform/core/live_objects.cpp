// The test-only count of live handles per kind (win32/testing.h).
#include <cstring>

#include "core/handle_registry.h"
#include "win32/testing.h"

long PlxLiveObjects(const char* kind) {
  if (kind == nullptr) return -1;
  // Kinds are numbered from 1, so value 0 is skipped and kLastHandleKind itself is included.
  for (int i = 1; i <= static_cast<int>(plx::kLastHandleKind); ++i) {
    const auto k = static_cast<plx::HandleKind>(i);
    if (std::strcmp(plx::handle_kind_name(k), kind) == 0) return plx::live_handles(k);
  }
  return -1;
}

const char* PlxObjectKind(int index) {
  // Index 0 names kind 1, so the largest valid index is kLastHandleKind - 1.
  if (index < 0 || index >= static_cast<int>(plx::kLastHandleKind)) return nullptr;
  return plx::handle_kind_name(static_cast<plx::HandleKind>(index + 1));
}
