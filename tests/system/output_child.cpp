// The interrupt suite's child: a program that writes an output and is stopped by a signal
// partway. Usage: plx_system_output_child unnamed|named hold|repeat TARGET
//   hold:   creates the output, writes 1 MiB, prints "ready", then waits for a signal.
//   repeat: replaces TARGET over and over, printing "ready" after the first commit, so
//           that a signal lands at any point of a Create, Write or Commit.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "plx/system.h"
#include "system/testing.h"

namespace {

void Ready() {
  const char line[] = "ready\n";
  if (write(1, line, sizeof line - 1) < 0) _exit(3);
}

int Fail(const char* what, int err) {
  std::fprintf(stderr, "%s: %s\n", what, plx::ErrorText(err).c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return Fail("usage", EINVAL);
  plx::InstallInterruptCleanup();
  PlxForceNamedTemporaries(std::strcmp(argv[1], "named") == 0);
  const bool hold = std::strcmp(argv[2], "hold") == 0;
  const std::string target = argv[3];
  const std::string bytes(1 << 20, 'x');
  for (bool first = true;; first = false) {
    plx::OutputFile out;
    if (int err = out.Create(target)) return Fail("create", err);
    if (int err = out.Write(bytes.data(), hold ? bytes.size() : 4096)) return Fail("write", err);
    if (hold) {
      Ready();
      for (;;) pause();
    }
    if (int err = out.Commit()) return Fail("commit", err);
    if (first) Ready();
  }
}
