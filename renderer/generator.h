// The engine's pass draws its fresh dots from the process's one pseudo-random generator.
// Pictures rendered at once in several threads would interleave their draws, so every
// seeded pass holds this lock from the seeding to its last draw: each picture then gets
// exactly the dots the viewer's pass would give from that seed.
#pragma once

#include <cstdint>
#include <mutex>

namespace render {

std::mutex& EngineGeneratorLock();

// Seeds the generator that the engine's pass draws from. Call with the lock held.
void SeedEngineGenerator(uint32_t seed);

// A seed from the clock, as the viewer takes its tick count.
uint32_t ClockSeed();

}  // namespace render
