// The process's resource tables (PlxRegisterResources) and resource names.
#pragma once

#include <mutex>
#include <vector>

#include "win32/user.h"

namespace plx {

std::mutex& resources_mutex();
std::vector<const PlxResourceTable*>& resource_tables();

// The resource with that id, the most recently registered first. `pick` gives a table's
// array of that kind and its length.
template <class T, class F>
const T* find_resource(F pick, UINT id) {
  std::lock_guard<std::mutex> lock(resources_mutex());
  auto& t = resource_tables();
  for (auto it = t.rbegin(); it != t.rend(); ++it) {
    const T* arr = nullptr;
    int n = 0;
    pick(**it, &arr, &n);
    for (int i = n - 1; i >= 0; --i)
      if (arr[i].id == id) return &arr[i];
  }
  return nullptr;
}

// A resource name: MAKEINTRESOURCE(id) or "#id"; other names do not exist here.
bool resource_id(LPCSTR name, UINT* id);

}  // namespace plx
