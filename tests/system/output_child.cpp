// The interrupt suite's child: a program that writes outputs and is stopped by a signal
// partway. Usage: plx_system_output_child unnamed|named hold|repeat TARGET
//   hold:   creates the output, writes 1 MiB, prints "ready", then waits for a signal.
//   repeat: three threads replace TARGET0, TARGET1 and TARGET2 over and over; "ready"
//           comes once each has committed once. A signal then lands at any point of a
//           Create, Write or Commit, in the thread it interrupts or beside it.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "plx/system.h"
#include "system/testing.h"

namespace {

constexpr int kWriters = 3;
std::atomic<int> g_committed{0};

void Ready() {
  const char line[] = "ready\n";
  if (write(1, line, sizeof line - 1) < 0) _exit(3);
}

void Fail(const char* what, int err) {
  std::fprintf(stderr, "%s: %s\n", what, plx::ErrorText(err).c_str());
  _exit(2);
}

[[noreturn]] void Replace(const std::string& target) {
  const std::string bytes(4096, 'x');
  for (bool first = true;; first = false) {
    plx::OutputFile out;
    if (int err = out.Create(target)) Fail("create", err);
    if (int err = out.Write(bytes.data(), bytes.size())) Fail("write", err);
    if (int err = out.Commit()) Fail("commit", err);
    if (first) ++g_committed;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) Fail("usage", EINVAL);
  plx::InstallInterruptCleanup();
  PlxForceNamedTemporaries(std::strcmp(argv[1], "named") == 0);
  const std::string target = argv[3];
  if (std::strcmp(argv[2], "hold") == 0) {
    const std::string bytes(1 << 20, 'x');
    plx::OutputFile out;
    if (int err = out.Create(target)) Fail("create", err);
    if (int err = out.Write(bytes.data(), bytes.size())) Fail("write", err);
    Ready();
    for (;;) pause();
  }
  std::vector<std::thread> writers;
  for (int i = 0; i < kWriters; ++i) writers.emplace_back(Replace, target + std::to_string(i));
  while (g_committed.load() < kWriters) std::this_thread::yield();
  Ready();
  for (;;) pause();
}
