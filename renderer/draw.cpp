#include "draw.h"

#include <algorithm>
#include <new>
#include <vector>

#include "CGPlexidoscope.h"
#include "bands.h"
#include "generator.h"
#include "pass.h"

namespace render {

namespace {

// A well-mixed 64-bit value of its inputs (splitmix64's finaliser): dots for the renderer's
// pass that depend on their place only, so pictures drawn at once need no shared state.
uint64_t Mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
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
  state.invert = options.invert;
  // srand(seed) leaves the generator in state `seed`: the pass starts from there. A large
  // picture is drawn in bands at once, each from the state its earlier rows leave.
  const int w = depth.width, h = depth.height;
  const int bands = BandsFor((size_t)w * (size_t)h, threads);
  if (bands < 2) {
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
                          firstRow.begin()) - 1;
      RenderStereogramRows(&state, out, w, first, end - first, start[(size_t)b]);
    });
  }
  state.pDepth = nullptr;
  state.depth_width = 0;
  state.depth_height = 0;
}

void AddGuides(const DrawOptions& options, Picture* p) {
  const int band = GuideBandHeight(p->height);
  const int w = p->width;
  // Rows are bottom-up, so the band above the picture is appended.
  p->pixels.Grow((size_t)w * (size_t)(p->height + band), 0xFFFFFFu);
  const int separation = EffectivePeriod(options.period, options.depthDiv, options.invert);
  const int radius = std::max(2, band / 4);
  const int cy = p->height + band / 2;
  for (int c = 0; c < 2; ++c) {
    const int cx = w / 2 + (c == 0 ? -separation / 2 : separation - separation / 2);
    for (int y = cy - radius; y <= cy + radius; ++y) {
      for (int x = cx - radius; x <= cx + radius; ++x) {
        if (x < 0 || x >= w) continue;
        const int dx = x - cx, dy = y - cy;
        if (dx * dx + dy * dy <= radius * radius) p->pixels[(size_t)y * w + x] = 0;
      }
    }
  }
  p->height += band;
}

}  // namespace

bool IsEnginePicture(const DrawOptions& o) {
  return o.dots == Dots::kGrey && o.texture.empty() && o.period == 100 && o.depthDiv == 4 &&
         o.oversample == 1 && !o.guides;
}

int GuideBandHeight(int height) {
  return std::max(12, std::min(48, height / 16));
}

void DrawStereogram(const DepthMap& depth, const DrawOptions& options, const Pattern* pattern,
                    Picture* out, int threads) {
  out->width = depth.width;
  out->height = depth.height;
  out->pixels.Resize((size_t)depth.width * (size_t)depth.height);
  out->colour = pattern != nullptr || options.dots == Dots::kColour;

  if (pattern == nullptr && options.oversample == 1) {
    EnginePass(depth, options, threads, out->pixels.data());
    if (options.dots != Dots::kGrey) {
      DWORD palette[256];
      for (DWORD g = 0; g < 256; ++g) palette[g] = MapGrey(options.dots, options.seed, g);
      for (DWORD& p : out->pixels) p = palette[p & 0xFFu];
    }
  } else {
    PassParams params;
    params.period = options.period;
    params.depthDiv = options.depthDiv;
    params.invert = options.invert;
    params.scale = options.oversample;
    const int h = depth.height;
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
      dot = [dots, seed](int row, int column) {
        return MapGrey(dots, seed, (DWORD)DotHash(seed, row, column));
      };
    }
    RenderScaledPass(depth.pixels.data(), depth.width, depth.height, params, dot,
                     out->pixels.data());
  }
  if (options.guides) AddGuides(options, out);
}

}  // namespace render
