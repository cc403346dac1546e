#include "generator.h"

// The engine's pass draws from the platform's generator (the C run-time's rand, which
// this header names), so that is the one seeded here.
#include "win32/crt.h"
#include "win32/kernel.h"

namespace render {

void SeedEngineGenerator(uint32_t seed) {
  srand(seed);
}

uint32_t ClockSeed() {
  return GetTickCount();
}

}  // namespace render
