// Finding and loading the module of Qt image readers. It is looked for beside the installed
// program first (<prefix>/<libdir>/plexidoscope, from <prefix>/<bindir>), then where the
// build left it; it is loaded once and never unloaded, since pictures it decoded may outlive
// any one user of it.
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>

#include "image/qt_readers.h"

namespace plx::image {

namespace {

std::string program_folder() {
  char path[4096];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return std::string();
  std::string p(path, static_cast<size_t>(n));
  const size_t slash = p.find_last_of('/');
  return slash == std::string::npos ? std::string() : p.substr(0, slash);
}

const QtReaders* load() {
  std::string candidates[2];
  const std::string folder = program_folder();
  if (!folder.empty()) candidates[0] = folder + "/" PLX_IMAGE_QT_FROM_BINDIR;
  candidates[1] = PLX_IMAGE_QT_BUILT;
  for (const std::string& path : candidates) {
    if (path.empty()) continue;
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) continue;
    using Entry = const QtReaders* (*)();
    auto entry = reinterpret_cast<Entry>(::dlsym(module, PLX_IMAGE_QT_ENTRY));
    if (entry != nullptr) {
      if (const QtReaders* readers = entry()) return readers;
    }
    ::dlclose(module);
  }
  return nullptr;
}

}  // namespace

const QtReaders* qt_readers() {
  // Tried again after a failure: the first file may have come while memory was short.
  static std::atomic<const QtReaders*> readers{nullptr};
  static std::mutex mutex;
  if (const QtReaders* loaded = readers.load(std::memory_order_acquire)) return loaded;
  std::lock_guard<std::mutex> hold(mutex);
  if (readers.load(std::memory_order_relaxed) == nullptr)
    readers.store(load(), std::memory_order_release);
  return readers.load(std::memory_order_relaxed);
}

}  // namespace plx::image
