/*
 * Scores a picture by looking, for each point both eyes see, for the separations at which its
 * surroundings repeat. Each row's depths are first turned into levels, for the visibility test,
 * and into separations in output pixels. A point then gets a window of similar visible neighbours,
 * and MatchesAt tries that window at every candidate separation. A match near the asked separation
 * counts as correct and one further off as an echo, so a point can count as both.
 */
#include "quality.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "symmetric.h"

namespace render {

namespace {

// Whether every pixel of the window whose pair lies in the row, and at least kWindowLeast
// of them, match their partners at separation m, with one rounding of m / 2 for all.
bool MatchesAt(const DWORD* row, int w, const int* window, int count, int m) {
  // An odd m has two roundings: for m = 5 the pairs are q - 2 with q + 3, then q - 3 with q + 2.
  // An even m has one.
  for (int up = 0; up < (m & 1 ? 2 : 1); ++up) {
    const int half = (m + up) / 2;
    int matched = 0;
    bool all = true;
    for (int i = 0; i < count && all; ++i) {
      const int left = window[i] - half, right = left + m;
      // A pair that leaves the row is neither a match nor a mismatch, but it does not help reach
      // kWindowLeast.
      if (left < 0 || right >= w) continue;
      all = row[left] == row[right];
      ++matched;
    }
    if (all && matched >= kWindowLeast) return true;
  }
  return false;
}

}  // namespace

QualityFigures MeasureQuality(const DepthMap& depth, const Geometry& g, const DWORD* picture) {
  QualityFigures f;
  const int w = depth.width, h = depth.height;
  // The geometry's separations are in 1/scale pixels, so they are divided to compare with whole
  // output pixels.
  const double scale = std::max(1, g.scale);
  const int least = (int)std::floor(NearestSeparation(g) / scale) - 2;
  const int most = (int)std::ceil(FarthestSeparation(g) / scale) + 2;
  const VisibilityTest test = VisibilityTestOf(g);
  std::vector<uint8_t> levels((size_t)w), visible((size_t)w);
  std::vector<double> asked((size_t)w);
  std::vector<int32_t> work;
  for (int r = 0; r < h; ++r) {
    const DWORD* in = depth.pixels.data() + (size_t)r * w;
    const DWORD* row = picture + (size_t)r * w;
    for (int x = 0; x < w; ++x) {
      levels[(size_t)x] = (uint8_t)g.level[in[x] & 0xFFu];
      asked[(size_t)x] = g.separation[in[x] & 0xFFu] / scale;
    }
    VisibleColumns(levels.data(), w, test, visible.data(), &work);
    for (int x = 0; x < w; ++x) {
      if (!visible[(size_t)x]) {
        ++f.hidden;
        continue;
      }
      const double s = asked[(size_t)x];
      // Visible points whose own pair leaves the picture enter none of the counts.
      if (x - std::ceil(s / 2) < 0 || x + std::ceil(s / 2) >= w) continue;
      int window[7], count = 0;
      for (int q = std::max(0, x - 3); q <= std::min(w - 1, x + 3); ++q)
        if (visible[(size_t)q] && std::fabs(asked[(size_t)q] - s) < 1) window[count++] = q;
      ++f.seen;
      if (count < kWindowLeast) {
        --f.seen;
        ++f.narrow;
        continue;
      }
      bool right = false, echo = false;
      // The search ends early once both answers are yes, since further matches would change
      // nothing.
      for (int m = std::max(1, least); m <= most && !(right && echo); ++m) {
        // For s = 20.5 the near separations are 20 and 21, while 19 and 22 already count as
        // echoes. For s = 20 they are 19, 20 and 21.
        const bool near = std::fabs(m - s) <= 1;
        if (near ? right : echo) continue;
        if (MatchesAt(row, w, window, count, m)) (near ? right : echo) = true;
      }
      f.correct += right;
      f.echoes += echo;
    }
  }
  return f;
}

}  // namespace render
