// Shared modules that a program loads on first use, so that a run which never needs a
// module's libraries never loads them (the video module's FFmpeg, for one).
#pragma once

#include <string>

namespace plx {

// Where a module's file lies: beside the installed program (`fromProgramFolder`, a path
// relative to the folder of the running program, as <bindir> to <libdir>/plexidoscope),
// else where the build left it (`built`, an absolute path). Either may be empty.
struct ModulePlace {
  std::string fromProgramFolder;
  std::string built;
};

// The address of `symbol` in the module at `place`, tried in that order. A file is loaded
// once per process and never unloaded, since what its code made (objects, tables,
// pictures) may outlive any one user of it; a later call finds it loaded. Safe from any
// thread. Null with *reason when no place gives the symbol: for each place tried, its path
// and the dynamic loader's text ("...: cannot open shared object file: No such file or
// directory", "...: undefined symbol: ...").
void* LoadModuleSymbol(const ModulePlace& place, const char* symbol, std::string* reason);

// The table that the module's entry function `entry` (extern "C", no arguments) returns:
// the module is loaded by LoadModuleSymbol, so once, and a failure is tried again at the
// next call (the first use may have come while memory was short). Null with *reason.
template <typename Table>
const Table* LoadModuleTable(const ModulePlace& place, const char* entry, std::string* reason) {
  std::string why;
  const Table* table = nullptr;
  if (void* symbol = LoadModuleSymbol(place, entry, &why)) {
    table = reinterpret_cast<const Table* (*)()>(symbol)();
    if (table == nullptr) why = "the module gave no table";
  }
  if (table == nullptr && reason != nullptr) *reason = why;
  return table;
}

// The folder of the running program's file (/proc/self/exe), without a trailing slash;
// empty when it cannot be read.
std::string ProgramFolder();

}  // namespace plx
