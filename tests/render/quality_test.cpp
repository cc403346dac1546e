// The quality checker against pictures whose faults are known: the symmetric pass shows
// every point both eyes see at its own separation, the viewer's rule echoes beside steps,
// an echo planted in a faultless picture is found, and noise matches nothing.
#include "quality.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "draw.h"
#include "geometry.h"

namespace {

using namespace render;

// A box standing on a floor before a wall, as in docs/scene-depth.png.
DepthMap Scene(int w, int h) {
  DepthMap depth;
  depth.width = w;
  depth.height = h;
  depth.pixels.Resize((size_t)w * h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      int level = y > h * 45 / 100 ? 30 + 170 * (y - h * 45 / 100) / (h - h * 45 / 100) : 0;
      if (x >= w * 34 / 100 && x < w * 66 / 100 && y >= h * 38 / 100 && y < h * 80 / 100)
        level = 138;
      depth.pixels[(size_t)(h - 1 - y) * w + x] = (DWORD)level * 0x010101u;
    }
  }
  return depth;
}

DrawOptions Physical(Algorithm algorithm) {
  DrawOptions o;
  o.algorithm = algorithm;
  o.separations = SeparationSource::kPhysical;
  o.seeded = true;
  o.seed = 3;
  return o;
}

QualityFigures Measure(const DepthMap& depth, const DrawOptions& o, Picture* picture) {
  DrawStereogram(depth, o, nullptr, picture);
  return MeasureQuality(depth, GeometryOf(o), picture->pixels.data());
}

TEST(Quality, SymmetricPicturesShowEveryPointAtItsSeparationAndTheViewersEcho) {
  const DepthMap depth = Scene(480, 160);
  Picture picture;
  for (int seed : {3, 4}) {
    DrawOptions symmetric = Physical(Algorithm::kSymmetric);
    symmetric.seed = (uint32_t)seed;
    const QualityFigures s = Measure(depth, symmetric, &picture);
    EXPECT_GT(s.seen, depth.width * depth.height / 2);
    EXPECT_GT(s.hidden, 0);
    EXPECT_GE(s.CorrectShare(), 0.99);
    EXPECT_EQ(s.echoes, 0);
    // Coloured dots are measured as well.
    symmetric.dots = Dots::kColour;
    EXPECT_GE(Measure(depth, symmetric, &picture).CorrectShare(), 0.99);
  }
  const QualityFigures v = Measure(depth, Physical(Algorithm::kViewer), &picture);
  EXPECT_LT(v.CorrectShare(), 0.97);
  EXPECT_GT(v.EchoShare(), 0.01);
}

// Pixels copied in from a separation the scene does not have are an echo there, and no
// longer the separation asked for.
TEST(Quality, APlantedEchoIsFound) {
  const DepthMap depth = Scene(480, 40);
  Picture picture;
  const DrawOptions o = Physical(Algorithm::kSymmetric);
  const QualityFigures clean = Measure(depth, o, &picture);
  ASSERT_EQ(clean.echoes, 0);
  // In the wall's rows (separation 120), pixels 300..339 repeat those 110 to their left.
  const int w = depth.width;
  for (int r = 30; r < 34; ++r) {
    DWORD* row = picture.pixels.data() + (size_t)r * w;
    for (int x = 300; x < 340; ++x) row[x] = row[x - 110];
  }
  const QualityFigures planted = MeasureQuality(depth, GeometryOf(o), picture.pixels.data());
  EXPECT_GE(planted.echoes, 4 * 20);
  EXPECT_LT(planted.correct, clean.correct);
}

TEST(Quality, NoiseMatchesNothing) {
  const DepthMap depth = Scene(480, 40);
  std::vector<DWORD> noise(depth.pixels.size());
  std::mt19937 random(1);
  for (DWORD& p : noise) p = random() & 0xFFu;
  const QualityFigures f =
      MeasureQuality(depth, GeometryOf(Physical(Algorithm::kSymmetric)), noise.data());
  EXPECT_GT(f.seen, 0);
  EXPECT_EQ(f.correct, 0);
  EXPECT_EQ(f.echoes, 0);
}

}  // namespace
