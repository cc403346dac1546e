#include "generator.h"

#include <cstdlib>

namespace {

// The C library's own generator, named before the platform header can rename it: the
// engine's pass has drawn from it, and seeding it too costs nothing.
void SeedLibraryGenerator(unsigned seed) {
  std::srand(seed);
}

}  // namespace

#include "win32/crt.h"
#include "win32/kernel.h"

namespace render {

std::mutex& EngineGeneratorLock() {
  static std::mutex lock;
  return lock;
}

void SeedEngineGenerator(uint32_t seed) {
  SeedLibraryGenerator(seed);
  // The platform's generator, where its header provides one; rand and srand name it then.
  srand(seed);
}

uint32_t ClockSeed() {
  return GetTickCount();
}

}  // namespace render
