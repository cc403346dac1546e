// stereogram-check: how well a stereogram shows its depth map, from the picture alone.
//
//   stereogram-check [plexidoscope-render's picture options] DEPTH PICTURE
//
// The options say how the picture was drawn (its separations, --invert, --crosseyed,
// --oversample, --magnify, --guides), as they were given to plexidoscope-render; a picture
// of the depth map's own size is taken as drawn by another program with those separations.
// It prints, of the points of the scene that both eyes see, the share at which the picture
// matches at the separation the depth asks for, and the share at which it also matches at
// another (an echo). Exit status 0, 1 when a file cannot be read, 2 for a usage error.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "draw.h"
#include "geometry.h"
#include "image_io.h"
#include "inputs.h"
#include "options.h"
#include "quality.h"
#include "source.h"

using namespace render;

namespace {

bool ReadFile(const InputSpec& in, std::string* bytes, std::string* reason) {
  InputBytes input;
  return input.Open(in, reason) && input.TakeAll(bytes, reason);
}

int Fail(const std::string& subject, const std::string& reason) {
  std::fprintf(stderr, "stereogram-check: %s: %s\n", subject.c_str(), reason.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  std::string error;
  const ParseResult parsed = ParseOptions(argc, argv, &options, &error);
  if (parsed != ParseResult::kRun || options.inputs.size() != 2) {
    if (!error.empty()) std::fprintf(stderr, "stereogram-check: %s\n", error.c_str());
    std::fprintf(stderr, "usage: stereogram-check [picture options] DEPTH PICTURE\n");
    return 2;
  }
  std::string reason;
  if (!StartImageLayer(&reason)) return Fail("image layer", reason);
  const InputSpec& depthFile = options.inputs[0];
  const InputSpec& pictureFile = options.inputs[1];
  std::string bytes;
  DepthMap depth;
  if (!ReadFile(depthFile, &bytes, &reason) || !DecodeDepth(std::move(bytes), &depth, &reason))
    return Fail(InputName(depthFile), reason);
  Pattern image;
  if (!ReadFile(pictureFile, &bytes, &reason) || !DecodePattern(std::move(bytes), &image, &reason))
    return Fail(InputName(pictureFile), reason);

  // The dots alone, in the depth's layout: the picture's own pixels when it has the depth's
  // size, else one pixel of each magnified dot between the guide bands.
  const int w = depth.width, h = depth.height;
  const PictureLayout layout = LayoutOf(options.draw, w, h);
  int n = 1, top = 0;
  if (image.width == layout.width && image.height == layout.height) {
    n = std::max(1, options.draw.magnify);
    top = layout.topBand;
  } else if (image.width != w || image.height != h) {
    return Fail(InputName(pictureFile),
                "is " + std::to_string(image.width) + "x" + std::to_string(image.height) +
                    ", neither the depth's size nor that of the options' picture");
  }
  std::vector<DWORD> dots((size_t)w * h);
  for (int r = 0; r < h; ++r)
    for (int x = 0; x < w; ++x)
      dots[(size_t)r * w + x] =
          image.pixels[(size_t)(top + (h - 1 - r) * n) * image.width + (size_t)x * n] & 0xFFFFFFu;

  const QualityFigures f = MeasureQuality(depth, GeometryOf(options.draw), dots.data());
  std::printf(
      "%s: correct %.2f %% (%lld) echoes %.3f %% (%lld) of %lld points both eyes see (%lld "
      "hidden, %lld without a window)\n",
      InputName(pictureFile).c_str(), 100 * f.CorrectShare(), (long long)f.correct,
      100 * f.EchoShare(), (long long)f.echoes, (long long)f.seen, (long long)f.hidden,
      (long long)f.narrow);
  return 0;
}
