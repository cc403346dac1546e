// The symmetric pass (Thimbleby, Inglis and Witten, 1994): for each point of the scene the
// two pixels that the two eyes see of it lie symmetrically about it and are linked, the
// links of a row are joined into chains and resolved into dots, and a point that one eye
// cannot see, because a nearer part of the scene is in the way, links nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "chains.h"
#include "geometry.h"
#include "win32/types.h"

namespace render {

// The visibility test of a geometry in 16.16 fixed point of depth levels (0 far .. 255
// near, one level a 255th of the depth). The point at column x with level L is seen by both
// eyes unless, for some t = 1, 2, ... while L + t step(L) stays below 255, the level at
// x - t or at x + t reaches L + t step(L), where step(L) = 2 (510 - mu L) / (mu E) is the
// rise of a line of sight per column, E in dots. Columns outside the row block nothing.
struct VisibilityTest {
  int32_t step[256] = {};  // step(L) in 1/65536 levels, at least 1
  int32_t least = 0;       // the smallest of them
};

VisibilityTest VisibilityTestOf(const Geometry& geometry);

// For each of the `w` columns of a row of nearness levels (0..255), 1 when both eyes see it
// and 0 when it is hidden. A running maximum from each side clears most columns at once
// (no line of sight through a rise less steep than the least step is blocked); the others
// take the test's bounded t loop, which stops at the first blocking column. `work` is
// scratch. The same answers as VisibleColumnsByLoop, in time linear in `w` for a smooth
// scene.
void VisibleColumns(const uint8_t* levels, int w, const VisibilityTest& test, uint8_t* visible,
                    std::vector<int32_t>* work, Kernels kernels = Kernels::kFastest);

// The test itself, column by column with its t loop: the reference for VisibleColumns.
void VisibleColumnsByLoop(const uint8_t* levels, int w, const VisibilityTest& test,
                          uint8_t* visible);

// Writes w x h pixels into `out` from `depth` (both in the engine's layout). In each row,
// every wide pixel x whose column both eyes see, with separation s, links the wide pixels
// left = x - s/2 and right = left + s when both lie in the row (s/2 rounded down on even
// buffer rows and up on odd ones, so that odd separations centre over two rows), and each
// chain of linked pixels takes the fresh dot (for the output column x / N of its pixel x)
// of its pixel nearest the start, ranked as RowChains ranks them (kDefault is kCentre: the
// pattern starts at the middle column). At scale N the wide row is N times the width and
// the output pixels are read from it at the row's phase, as in RenderViewerPass. `dot` may
// be asked for columns that show no fresh dot in the end.
void RenderSymmetricPass(const DWORD* depth, int w, int h, const Geometry& geometry, Start start,
                         const DotSource& dot, DWORD* out, Kernels kernels = Kernels::kFastest);

// Rows [first, end) of the picture RenderSymmetricPass draws, into the same rows of `out`
// (w pixels each), from the same rows of `depth`: each row is drawn from its own depth row
// alone, so bands of rows drawn at once on several threads make the same picture. `dot` is
// then called from those threads at once.
void RenderSymmetricRows(const DWORD* depth, int w, int first, int end, const Geometry& geometry,
                         Start start, const DotSource& dot, DWORD* out,
                         Kernels kernels = Kernels::kFastest);

}  // namespace render
