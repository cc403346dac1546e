// Loading a module by its path with the dynamic loader. Modules stay loaded for the rest of
// the process, and each path is opened once: the table of open modules is the one place
// that knows which files are in.
#include "plx/module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace plx {

namespace {

std::mutex g_modules_mutex;

// Path -> handle of every module this process loaded. Never shrinks.
std::map<std::string, void*>& Loaded() {
  static auto* modules = new std::map<std::string, void*>;  // outlives static destructors
  return *modules;
}

// dlerror's text after a failed call, or `fallback` when the loader gave none. Called
// with the mutex held, so that no other failure of ours overwrites the text first.
std::string LoaderText(const char* fallback) {
  const char* text = ::dlerror();
  return text != nullptr ? std::string(text) : std::string(fallback);
}

// The symbol in the module at `path`, loading it if needed. Null with *why.
void* FindIn(const std::string& path, const char* symbol, std::string* why) {
  std::map<std::string, void*>& modules = Loaded();
  void* handle = nullptr;
  auto found = modules.find(path);
  if (found != modules.end()) {
    handle = found->second;
  } else {
    ::dlerror();  // clear an old text
    handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      *why = LoaderText("cannot be loaded");
      return nullptr;
    }
    modules.emplace(path, handle);
  }
  ::dlerror();
  void* address = ::dlsym(handle, symbol);
  if (address == nullptr) *why = LoaderText("the symbol is null");
  return address;
}

}  // namespace

std::string ProgramFolder() {
  std::string path(4096, '\0');
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", &path[0], path.size());
    if (n <= 0) return std::string();
    if (static_cast<size_t>(n) < path.size()) {
      path.resize(static_cast<size_t>(n));
      break;
    }
    path.resize(path.size() * 2);
  }
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

void* LoadModuleSymbol(const ModulePlace& place, const char* symbol, std::string* reason) {
  std::vector<std::string> paths;
  if (!place.fromProgramFolder.empty()) {
    const std::string folder = ProgramFolder();
    if (!folder.empty()) paths.push_back(folder + "/" + place.fromProgramFolder);
  }
  if (!place.built.empty()) paths.push_back(place.built);

  std::string reasons;
  std::lock_guard<std::mutex> hold(g_modules_mutex);
  for (const std::string& path : paths) {
    std::string why;
    if (void* address = FindIn(path, symbol, &why)) return address;
    if (!reasons.empty()) reasons += "; ";
    // dlopen's text starts with the path already; dlsym's does not always.
    reasons += why.compare(0, path.size(), path) == 0 ? why : path + ": " + why;
  }
  if (reason != nullptr) *reason = paths.empty() ? "no place to look for the module" : reasons;
  return nullptr;
}

}  // namespace plx
