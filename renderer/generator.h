// The seeds of the renderer's pictures. The engine's pass draws its fresh dots from the
// C run-time's generator; the renderer runs it on a generator state of each picture's own
// (RenderStereogramFrom), starting where srand(seed) would, so pictures drawn at once in
// several threads each get exactly the dots the viewer's pass gives from that seed.
#pragma once

#include <cstdint>

namespace render {

// Seeds the process's generator, as the viewer seeds it before its pass (for comparisons
// with the viewer's own road).
void SeedEngineGenerator(uint32_t seed);

// A seed from the clock, as the viewer takes its tick count.
uint32_t ClockSeed();

}  // namespace render
