#include "draw.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "CGPlexidoscope.h"
#include "bands.h"
#include "generator.h"
#include "geometry.h"
#include "magnify.h"
#include "pass.h"
#include "smooth.h"
#include "symmetric.h"

namespace render {

namespace {

// A well-mixed 64-bit value of its inputs (splitmix64's finaliser): dots for the renderer's
// pass that depend on their place only, so pictures drawn at once need no shared state.
constexpr uint64_t kMixStep = 0x9E3779B97F4A7C15ull;
constexpr uint64_t kMixFirst = 0xBF58476D1CE4E5B9ull, kMixSecond = 0x94D049BB133111EBull;

uint64_t Mix(uint64_t x) {
  x += kMixStep;
  x = (x ^ (x >> 30)) * kMixFirst;
  x = (x ^ (x >> 27)) * kMixSecond;
  return x ^ (x >> 31);
}

uint64_t DotHash(uint32_t seed, int row, int column) {
  return Mix(((uint64_t)seed << 32) ^ Mix(((uint64_t)(uint32_t)row << 32) | (uint32_t)column));
}

// What a grey dot becomes under --dots: black or white at the midpoint, or one of 256
// colours picked from the seed. Copies keep their values, so mapping the engine's grey
// picture level by level keeps every repeat.
DWORD MapGrey(Dots dots, uint32_t seed, DWORD grey) {
  const DWORD g = grey & 0xFFu;
  switch (dots) {
    case Dots::kGrey:
      return g * 0x010101u;
    case Dots::kBlackWhite:
      return g >= 128 ? 0xFFFFFFu : 0;
    case Dots::kColour:
      return (DWORD)(Mix(((uint64_t)seed << 8) | g) & 0xFFFFFFu);
  }
  return g * 0x010101u;
}

// Fills out[0 .. end - first) with the dots MapGrey(dots, seed, DotHash(seed, row, column))
// of columns [first, end), and returns the first column it left.
using DotRunKernel = int (*)(Dots dots, uint32_t seed, int row, int first, int end, DWORD* out);

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// Eight columns a step in 64-bit lanes, where the processor multiplies them (AVX-512DQ): a
// picture's fresh dots are a good part of the symmetric pass's time.
typedef uint64_t Lanes64 __attribute__((vector_size(64)));
typedef uint32_t Lanes32 __attribute__((vector_size(32)));

// Mix in each lane.
__attribute__((target("avx512f,avx512dq"))) inline Lanes64 MixLanes(Lanes64 x) {
  x += kMixStep;
  x = (x ^ (x >> 30)) * kMixFirst;
  x = (x ^ (x >> 27)) * kMixSecond;
  return x ^ (x >> 31);
}

__attribute__((target("avx512f,avx512dq"))) int DotRunWide(Dots dots, uint32_t seed, int row,
                                                           int first, int end, DWORD* out) {
  const Lanes64 steps = {0, 1, 2, 3, 4, 5, 6, 7};
  const uint64_t high = (uint64_t)(uint32_t)row << 32, salt = (uint64_t)seed << 32;
  int column = first;
  for (; column + 8 <= end; column += 8) {
    const Lanes64 at = high | ((uint64_t)(uint32_t)column + steps);
    const Lanes64 g = MixLanes(salt ^ MixLanes(at)) & 0xFFu;
    Lanes64 v;
    switch (dots) {
      case Dots::kBlackWhite:
        v = (Lanes64)(g >= 128) & 0xFFFFFFu;  // comparisons give all ones where true
        break;
      case Dots::kColour:
        v = MixLanes(((uint64_t)seed << 8) | g) & 0xFFFFFFu;
        break;
      default:
        v = g * 0x010101u;
        break;
    }
    const Lanes32 narrow = __builtin_convertvector(v, Lanes32);
    __builtin_memcpy(out + (column - first), &narrow, sizeof narrow);
  }
  return column;
}

DotRunKernel WideDotRun() {
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") ? DotRunWide
                                                                                 : nullptr;
}
#else
DotRunKernel WideDotRun() {
  return nullptr;
}
#endif

// The engine's state, made once per thread and never destroyed: its destructor ends views
// on windows, which this one never has, and leaving it uncalled keeps the whole windowing
// layer out of the program (and its start-up).
CGPlexidoscope& ThreadState() {
  alignas(CGPlexidoscope) static thread_local unsigned char storage[sizeof(CGPlexidoscope)];
  static thread_local CGPlexidoscope* state = new (storage) CGPlexidoscope;
  return *state;
}

void EnginePass(const DepthMap& depth, const DrawOptions& options, int threads, DWORD* out) {
  // The state only lends the pass its depth and parameters; it owns nothing here.
  CGPlexidoscope& state = ThreadState();
  state.pDepth = const_cast<DWORD*>(depth.pixels.data());
  state.depth_width = depth.width;
  state.depth_height = depth.height;
  state.period = options.period;
  state.depth_div = options.depthDiv;
  // Crossed eyes see the depth reversed, which is what the engine's inverted mode draws.
  state.invert = options.invert != options.crosseyed;
  // srand(seed) leaves the generator in state `seed`: the pass starts from there. A large
  // picture is drawn in bands at once, each from the state its earlier rows leave.
  const int w = depth.width, h = depth.height;
  const int bands = BandsFor((size_t)w * (size_t)h, threads);
  if (options.rowDots) {
    InRowBands(h, std::max(1, bands), [&](int first, int end) {
      for (int r = first; r < end; ++r)
        RenderStereogramRows(&state, out, w, r, 1, (uint32_t)DotHash(options.seed, r, -1));
    });
  } else if (bands < 2) {
    RenderStereogramFrom(&state, out, w, h, options.seed);
  } else {
    std::vector<uint32_t> fresh((size_t)h);
    InRowBands(h, bands, [&](int first, int end) {
      CountFreshDots(&state, w, first, end - first, fresh.data() + first);
    });
    std::vector<uint32_t> start((size_t)bands + 1);
    std::vector<int> firstRow((size_t)bands + 1);
    uint64_t draws = 0;
    for (int b = 0, r = 0; b < bands; ++b) {
      firstRow[b] = r;
      start[b] = AdvanceGenerator(options.seed, draws);
      const int end = (int)((long long)h * (b + 1) / bands);
      for (; r < end; ++r) draws += fresh[(size_t)r];
    }
    InRowBands(h, bands, [&](int first, int end) {
      // InRowBands cuts the rows exactly as the loop above did.
      const int b = (int)(std::upper_bound(firstRow.begin(), firstRow.begin() + bands, first) -
                          firstRow.begin()) -
                    1;
      RenderStereogramRows(&state, out, w, first, end - first, start[(size_t)b]);
    });
  }
  state.pDepth = nullptr;
  state.depth_width = 0;
  state.depth_height = 0;
}

// Whether the engine's own pass draws these options' dots.
bool EngineDraws(const DrawOptions& o, const Pattern* pattern) {
  return pattern == nullptr && o.algorithm == Algorithm::kViewer &&
         o.separations == SeparationSource::kPeriod && o.oversample == 1 &&
         o.start != Start::kCentre;
}

// The depth's w x h dots into `out`, by the pass the options ask for.
void DrawDots(const DepthMap& depth, const DrawOptions& options, const Pattern* pattern,
              int threads, DWORD* out) {
  const int w = depth.width, h = depth.height;
  if (EngineDraws(options, pattern)) {
    EnginePass(depth, options, threads, out);
    if (options.dots != Dots::kGrey) {
      DWORD palette[256];
      for (DWORD g = 0; g < 256; ++g) palette[g] = MapGrey(options.dots, options.seed, g);
      for (size_t i = 0, n = (size_t)w * (size_t)h; i < n; ++i) out[i] = palette[out[i] & 0xFFu];
    }
    return;
  }
  DotSource dot;
  if (pattern != nullptr) {
    // Tiled from the pattern's top-left corner at the picture's top-left corner.
    dot = [pattern, h](int row, int column) {
      const int y = (h - 1 - row) % pattern->height;
      const int x = column % pattern->width;
      return (DWORD)(pattern->pixels[(size_t)y * pattern->width + x] & 0xFFFFFFu);
    };
  } else {
    const Dots dots = options.dots;
    const uint32_t seed = options.seed;
    dot = DotSource(
        [dots, seed](int row, int column) {
          return MapGrey(dots, seed, (DWORD)DotHash(seed, row, column));
        },
        [dots, seed](int row, int first, int end, DWORD* out) {
          static const DotRunKernel wide = WideDotRun();
          int column = wide != nullptr ? wide(dots, seed, row, first, end, out) : first;
          for (; column < end; ++column)
            out[column - first] = MapGrey(dots, seed, (DWORD)DotHash(seed, row, column));
        });
  }
  const Geometry geometry = GeometryOf(options);
  if (options.algorithm == Algorithm::kSymmetric) {
    // Each row is drawn from its own depth row alone: a large picture's rows in bands at once.
    InRowBands(h, BandsFor((size_t)w * (size_t)h, threads), [&](int first, int end) {
      RenderSymmetricRows(depth.pixels.data(), w, first, end, geometry, options.start, dot, out);
    });
  } else {
    RenderViewerPass(depth.pixels.data(), w, h, geometry, options.start, dot, out);
  }
}

// A black mark in a white band that starts at buffer row `band0` and is `rows` high: the
// viewer's disc when no size is given, else a disc `size` pixels across.
void DrawMark(Picture* p, int size, int band0, int rows, int cx) {
  const int w = p->width;
  DWORD* px = p->pixels.data();
  if (size <= 0) {
    const int radius = std::max(2, rows / 4);
    const int cy = band0 + rows / 2;
    for (int y = cy - radius; y <= cy + radius; ++y) {
      for (int x = cx - radius; x <= cx + radius; ++x) {
        if (x < 0 || x >= w || y < band0 || y >= band0 + rows) continue;
        const int dx = x - cx, dy = y - cy;
        if (dx * dx + dy * dy <= radius * radius) px[(size_t)y * w + x] = 0;
      }
    }
    return;
  }
  // The disc inscribed in a size x size box whose left column is cx - size / 2, centred in
  // the band.
  const int left = cx - size / 2, bottom = band0 + (rows - size) / 2;
  const double centreX = left + size / 2.0, centreY = bottom + size / 2.0, r = size / 2.0;
  for (int y = bottom; y < bottom + size; ++y) {
    for (int x = left; x < left + size; ++x) {
      if (x < 0 || x >= w) continue;
      const double dx = x + 0.5 - centreX, dy = y + 0.5 - centreY;
      if (dx * dx + dy * dy <= r * r) px[(size_t)y * w + x] = 0;
    }
  }
}

// Two marks one far-plane separation apart about the middle, in each band.
void DrawGuides(const DrawOptions& options, const PictureLayout& layout, Picture* p) {
  const int w = p->width;
  const int separation = layout.guideSeparation;
  const int marks[2] = {w / 2 - separation / 2, w / 2 + separation - separation / 2};
  struct Band {
    int first, rows;
  } bands[2] = {{0, layout.bottomBand}, {layout.height - layout.topBand, layout.topBand}};
  for (const Band& b : bands) {
    if (b.rows == 0) continue;
    std::fill(p->pixels.data() + (size_t)b.first * w,
              p->pixels.data() + (size_t)(b.first + b.rows) * w, 0xFFFFFFu);
    for (int cx : marks) DrawMark(p, options.guideSize, b.first, b.rows, cx);
  }
}

uint64_t Times(uint64_t a, uint64_t b) {
  return a != 0 && b > UINT64_MAX / a ? UINT64_MAX : a * b;
}

}  // namespace

bool IsEnginePicture(const DrawOptions& o) {
  return o.dots == Dots::kGrey && o.texture.empty() && EngineDraws(o, nullptr) && o.period == 100 &&
         o.depthDiv == 4 && !o.guides && o.magnify == 1 && o.smooth == 0;
}

int GuideBandHeight(int height) {
  return std::max(12, std::min(48, height / 16));
}

PictureLayout LayoutOf(const DrawOptions& o, int w, int h) {
  PictureLayout layout;
  const int n = std::max(1, o.magnify);
  layout.width = w * n;
  const int picture = h * n;
  if (o.guides) {
    const int band = o.guideSize > 0 ? 2 * o.guideSize : GuideBandHeight(picture);
    layout.topBand = o.guidePlace != GuidePlace::kBottom ? band : 0;
    layout.bottomBand = o.guidePlace != GuidePlace::kTop ? band : 0;
    // The viewer's period keeps the marks it has always had: the effective period in whole
    // pixels, whatever the oversampling; the other geometries take the far plane's
    // separation to the nearest pixel.
    const Geometry g = GeometryOf(o);
    const int far = o.separations == SeparationSource::kPeriod
                        ? EffectivePeriod(o.period, o.depthDiv, o.invert != o.crosseyed)
                        : (int)std::floor((double)FarthestSeparation(g) / g.scale + 0.5);
    layout.guideSeparation = far * n;
  }
  layout.height = picture + layout.topBand + layout.bottomBand;
  return layout;
}

uint64_t PictureBytes(const DrawOptions& o, uint64_t w, uint64_t h) {
  const uint64_t n = (uint64_t)std::max(1, o.magnify);
  uint64_t rows = Times(h, n);
  if (o.guides && rows < (uint64_t)1 << 40) {
    const uint64_t band =
        o.guideSize > 0 ? 2 * (uint64_t)o.guideSize : (uint64_t)GuideBandHeight((int)rows);
    rows += band * (o.guidePlace == GuidePlace::kBoth ? 2 : 1);
  }
  return Times(Times(Times(w, n), rows), sizeof(DWORD));
}

uint64_t DrawingScratchBytes(const DrawOptions& o, uint64_t w, uint64_t h) {
  const uint64_t smoothed = o.smooth > 0 ? Times(Times(w, h), sizeof(DWORD)) : 0;
  // A pass's rows, for each band of rows drawn at once (at most one per BandsFor's half a
  // million pixels): the links of the wide row, the links left to join one by one and the
  // runs of roots, the decided wide row, and the levels, visibility, running maxima and
  // fresh dots of the columns.
  const uint64_t band = Times(w, 24 * (uint64_t)std::max(1, o.oversample) + 10);
  const uint64_t bands = 1 + Times(w, h) / ((uint64_t)1 << 19);
  return smoothed + Times(band, bands);
}

void DrawStereogram(const DepthMap& source, const DrawOptions& options, const Pattern* pattern,
                    Picture* out, int threads) {
  DepthMap smoothed;
  if (options.smooth > 0) SmoothDepth(source, options.smooth, &smoothed);
  const DepthMap& depth = options.smooth > 0 ? smoothed : source;
  const int w = depth.width, h = depth.height;
  const PictureLayout layout = LayoutOf(options, w, h);
  const int n = std::max(1, options.magnify);
  out->width = layout.width;
  out->height = layout.height;
  out->pixels.Resize((size_t)layout.width * (size_t)layout.height);
  out->colour = pattern != nullptr || options.dots == Dots::kColour;
  // Unmagnified dots are drawn in their place above the bottom band; magnified ones at the
  // buffer's start, and spread from there.
  DWORD* dots = out->pixels.data() + (n == 1 ? (size_t)layout.bottomBand * (size_t)w : 0);
  DrawDots(depth, options, pattern, threads, dots);
  if (n > 1) MagnifyInPlace(out->pixels.data(), w, h, n, (size_t)layout.bottomBand);
  if (options.guides) DrawGuides(options, layout, out);
}

}  // namespace render
