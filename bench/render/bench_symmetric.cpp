// Times the symmetric pass against the viewer's pass on the same depth, in interleaved
// pairs, each as plexidoscope-render draws it (DrawStereogram, grey dots, a fixed seed):
//
//   RESULT render_symmetric <w>x<h> <builtin|scene> ms=<symmetric> ref_ms=<viewer>
//       ratio=<median of the pair ratios> lo=<25th percentile> hi=<75th percentile>
//
// Both sides read the same depth map and write a picture of the same size, each on one
// thread (DrawStereogram's default: neither draws its rows in bands). The symmetric side
// does more: each pixel's visibility, the links of its pair into the row's chains and the
// chains' resolution; the viewer's side is the engine's pass, one lookup a pixel.
// "builtin" is the viewer's built-in map (smooth: every point seen by both eyes); "scene" a
// box on a floor before a wall, with steps that hide a strip beside each of its edges.
#include <cstdio>

#include "CGPlexidoscope.h"
#include "draw.h"
#include "pairs.h"

namespace {

volatile DWORD g_sink;

// A wall (far), a floor rising towards the viewer below it and a box standing on the floor.
void MakeScene(render::DepthMap* depth, int w, int h) {
  depth->width = w;
  depth->height = h;
  depth->pixels.Resize((size_t)w * (size_t)h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      int level = 0;
      if (y > h / 2) level = 40 + 160 * (y - h / 2) / (h / 2);
      if (x > w / 3 && x < 2 * w / 3 && y > h / 3 && y < 5 * h / 6) level = 230;
      depth->pixels[(size_t)(h - 1 - y) * w + x] = (DWORD)level * 0x010101u;
    }
  }
}

void RunCase(int w, int h, bool builtin) {
  render::DepthMap depth;
  if (builtin) {
    depth.width = w;
    depth.height = h;
    depth.pixels.Resize((size_t)w * (size_t)h);
    MakeDefaultDepth(depth.pixels.data(), w, h);
  } else {
    MakeScene(&depth, w, h);
  }
  render::DrawOptions viewer;
  viewer.seeded = true;
  viewer.seed = 1;
  render::DrawOptions symmetric = viewer;
  symmetric.algorithm = render::Algorithm::kSymmetric;
  symmetric.separations = render::SeparationSource::kPhysical;
  render::Picture a, b;
  auto work = [&] {
    render::DrawStereogram(depth, symmetric, nullptr, &a);
    g_sink = a.pixels[a.pixels.size() / 2];
  };
  auto reference = [&] {
    render::DrawStereogram(depth, viewer, nullptr, &b);
    g_sink = b.pixels[b.pixels.size() / 2];
  };
  const bench::PairResult r = bench::TimePairs(work, reference, 31, 3, 1);
  char label[96];
  std::snprintf(label, sizeof label, "render_symmetric %dx%d %s", w, h,
                builtin ? "builtin" : "scene");
  bench::PrintPairs(label, r);
}

}  // namespace

int main() {
  RunCase(2048, 2048, true);
  RunCase(2048, 2048, false);
  return 0;
}
