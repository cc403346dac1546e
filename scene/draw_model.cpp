// A mesh's depth on all the cores it is given: the triangles sorted into bands of rows,
// then each band drawn by one thread into its rows of a z-buffer, then the z-buffer turned
// into 16-bit depth.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <vector>

#include "draw_bands.h"
#include "parallel.h"
#include "raster.h"
#include "scene.h"
#include "view.h"

namespace scene {

namespace {

struct Bands {
  int rows = 1;  // rows a band (the last may have fewer)
  int count = 1;
};

Bands BandsFor(int height, int threads) {
  // A few bands a thread, so that one with many triangles holds up less; never thinner
  // than 16 rows, where triangles would cross bands more often than not.
  Bands b;
  b.rows = std::max(16, (height + threads * 4 - 1) / (threads * 4));
  b.count = (height + b.rows - 1) / b.rows;
  return b;
}

// The triangles of one chunk (a stretch of the mesh's), by band: band b's are
// entries[offsets[b] .. offsets[b + 1]); wide ones are listed apart.
struct Chunk {
  std::vector<uint32_t> offsets;
  std::vector<uint32_t> entries;
  std::vector<uint32_t> wide;
};

struct Placed {
  Corner c[3];
};

bool PlaceTriangle(const Mesh& mesh, const Projection& p, size_t t, Placed* out) {
  const uint32_t* idx = &mesh.indices[3 * t];
  const size_t vertices = mesh.positions.size() / 3;
  for (int k = 0; k < 3; ++k) {
    if (idx[k] >= vertices) return false;
    p.Place(&mesh.positions[3 * (size_t)idx[k]], &out->c[k].x, &out->c[k].y, &out->c[k].q);
  }
  return true;
}

// The bands [*first, *last] the triangle may touch; false when it lies off the picture (or
// has a corner that is not a number).
bool BandsOf(const Placed& t, int width, int height, const Bands& bands, int* first, int* last) {
  const double xLo = std::min(t.c[0].x, std::min(t.c[1].x, t.c[2].x));
  const double xHi = std::max(t.c[0].x, std::max(t.c[1].x, t.c[2].x));
  const double yLo = std::min(t.c[0].y, std::min(t.c[1].y, t.c[2].y));
  const double yHi = std::max(t.c[0].y, std::max(t.c[1].y, t.c[2].y));
  // A pixel's row is listed when its centre may lie within the box; a row more each way
  // covers the corners' snapping.
  if (!(xHi > -1 && xLo < width + 1 && yHi > -1 && yLo < height + 1)) return false;
  const int rowLo = (int)std::max(0.0, std::floor(yLo - 1));
  const int rowHi = (int)std::min(height - 1.0, std::ceil(yHi + 1));
  *first = rowLo / bands.rows;
  *last = rowHi / bands.rows;
  return true;
}

// Which bands a triangle goes into, in 16 bits: its first band, and how many more (0..3),
// or one of two marks.
constexpr uint16_t kOff = 0xFFFF, kWide = 0xFFFE;

void SortIntoBands(const Mesh& mesh, const Projection& p, int width, int height, const Bands& bands,
                   size_t begin, size_t end, Chunk* chunk) {
  // Counted first, then filled: each list exactly its size. The count remembers each
  // triangle's bands, so that the fill does not place it again.
  std::vector<uint16_t> where(end - begin);
  std::vector<uint32_t> counts((size_t)bands.count + 1, 0);
  size_t wide = 0;
  Placed t;
  int first = 0, last = 0;
  for (size_t i = begin; i < end; ++i) {
    uint16_t& w = where[i - begin];
    if (!PlaceTriangle(mesh, p, i, &t) || !BandsOf(t, width, height, bands, &first, &last)) {
      w = kOff;
    } else if (last - first >= kMostBands) {
      w = kWide;
      ++wide;
    } else {
      w = (uint16_t)(first << 2 | (last - first));
      for (int b = first; b <= last; ++b) ++counts[(size_t)b + 1];
    }
  }
  for (int b = 0; b < bands.count; ++b) counts[(size_t)b + 1] += counts[(size_t)b];
  chunk->entries.resize(counts[(size_t)bands.count]);
  chunk->wide.reserve(wide);
  chunk->offsets = counts;
  for (size_t i = begin; i < end; ++i) {
    const uint16_t w = where[i - begin];
    if (w == kOff) continue;
    if (w == kWide) {
      chunk->wide.push_back((uint32_t)i);
    } else {
      for (int b = w >> 2, last = (w >> 2) + (w & 3); b <= last; ++b)
        chunk->entries[counts[(size_t)b]++] = (uint32_t)i;
    }
  }
}

uint16_t DepthOf(float q, double qFar, double qNear, int floor) {
  const double lo = floor * 257.0;
  if (!(qNear > qFar)) return 65535;
  const double v = lo + (65535 - lo) * ((double)q - qFar) / (qNear - qFar);
  return (uint16_t)std::nearbyint(std::min(65535.0, std::max(lo, v)));
}

}  // namespace

void DrawModelDepth(const Mesh& mesh, const ModelView& view, Depth16* out) {
  const int width = std::max(1, view.width), height = std::max(1, view.height);
  const int threads = std::max(1, view.threads);
  const int floor = std::min(255, std::max(0, view.floor));
  out->width = width;
  out->height = height;
  out->values.assign((size_t)width * (size_t)height, 0);
  const size_t triangles = mesh.triangles();
  if (triangles == 0) return;
  if (triangles > std::numeric_limits<uint32_t>::max()) throw std::bad_alloc();

  const Projection p = FitView(mesh, view, threads);
  const Bands bands = BandsFor(height, threads);
  static_assert(kMostBands == 4, "a triangle's bands are noted in two bits");
  // Chunks of a few thousand triangles at least, one a thread at most.
  const int chunks = (int)std::max<size_t>(1, std::min<size_t>((size_t)threads, triangles / 4096));
  std::vector<Chunk> lists((size_t)chunks);
  RunTasks(chunks, threads, [&](int c) {
    SortIntoBands(mesh, p, width, height, bands, triangles * (size_t)c / (size_t)chunks,
                  triangles * (size_t)(c + 1) / (size_t)chunks, &lists[(size_t)c]);
  });

  std::vector<float> zbuffer((size_t)width * (size_t)height, -INFINITY);
  std::vector<float> nearest((size_t)bands.count, -INFINITY);
  RunTasks(bands.count, threads, [&](int b) {
    const int rowBegin = b * bands.rows, rowEnd = std::min(height, rowBegin + bands.rows);
    float* z = zbuffer.data();
    float near = -INFINITY;
    auto plot = [&](int x, int y, double q) {
      float& at = z[(size_t)y * (size_t)width + (size_t)x];
      const float v = (float)q;
      if (v > at) {
        at = v;
        near = std::max(near, v);
      }
    };
    Placed t;
    for (const Chunk& chunk : lists) {
      for (uint32_t e = chunk.offsets[(size_t)b]; e < chunk.offsets[(size_t)b + 1]; ++e) {
        PlaceTriangle(mesh, p, chunk.entries[e], &t);
        DrawTriangle(t.c, width, rowBegin, rowEnd, plot);
      }
      for (uint32_t i : chunk.wide) {
        PlaceTriangle(mesh, p, i, &t);
        DrawTriangle(t.c, width, rowBegin, rowEnd, plot);
      }
    }
    nearest[(size_t)b] = near;
  });
  lists = std::vector<Chunk>();

  const double qNear =
      p.nearFromPicture ? (double)*std::max_element(nearest.begin(), nearest.end()) : p.qNear;
  RunTasks(bands.count, threads, [&](int b) {
    const size_t first = (size_t)b * (size_t)bands.rows * (size_t)width;
    const size_t end = std::min(out->values.size(), first + (size_t)bands.rows * (size_t)width);
    for (size_t i = first; i < end; ++i) {
      const float q = zbuffer[i];
      if (q != -INFINITY) out->values[i] = DepthOf(q, p.qFar, qNear, floor);
    }
  });
}

}  // namespace scene
