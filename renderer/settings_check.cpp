#include "settings_check.h"

#include <cstdint>
#include <cstdio>

#include "pass.h"

namespace render {

namespace {

// A length of `wide` wide pixels in output pixels, with its unit: "1 pixel", "76 pixels",
// "75.25 pixels". Two decimals at most; a value below 8 never shows as 8.
std::string PixelsText(int wide, int scale) {
  std::string number;
  if (wide % scale == 0) {
    number = std::to_string(wide / scale);
  } else {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", (double)wide / scale);
    number = text;
    while (number.back() == '0') number.pop_back();
  }
  return number + (number == "1" ? " pixel" : " pixels");
}

// "2..64", "8", "3..5, 9..64": the values of `usable` that are true, as runs.
std::string Runs(const bool* usable, int first, int last) {
  std::string text;
  for (int d = first; d <= last; ++d) {
    if (!usable[d]) continue;
    int end = d;
    while (end < last && usable[end + 1]) ++end;
    if (!text.empty()) text += ", ";
    text += std::to_string(d);
    if (end > d) text += ".." + std::to_string(end);
    d = end;
  }
  return text;
}

}  // namespace

Separations SeparationsOf(int period, int depthDiv, bool invert, int oversample) {
  // RenderScaledPass's rules: the wide row is `scale` times the width, its period `scale`
  // times the period, and the shifts come from that wide period (at scale 1 these are the
  // engine's).
  Separations s;
  s.scale = oversample < 1 ? 1 : oversample;
  const uint32_t S = (uint32_t)EffectivePeriod(period * s.scale, depthDiv, invert);
  uint32_t largest = 0;
  for (uint32_t d = 0; d < 256; ++d) {
    const uint32_t v = invert ? 255u - d : d;
    const uint32_t shift = ((v * S) >> 8) / (uint32_t)depthDiv;
    if (shift > largest) largest = shift;
  }
  s.farthest = (int)S;
  s.nearest = (int)(S - largest);
  return s;
}

bool SeparationsUsable(const Separations& s) {
  const int least = kMinSeparation * s.scale;
  return s.farthest >= least && s.nearest >= least;
}

std::string UnusableSettings(const DrawOptions& o) {
  const Separations s = SeparationsOf(o.period, o.depthDiv, o.invert, o.oversample);
  if (SeparationsUsable(s)) return std::string();

  bool usable[kMaxDepthDiv + 1] = {false};
  for (int d = 1; d <= kMaxDepthDiv; ++d)
    usable[d] = SeparationsUsable(SeparationsOf(o.period, d, o.invert, o.oversample));
  const std::string working = Runs(usable, 1, kMaxDepthDiv);

  std::string line = "--depth-div " + std::to_string(o.depthDiv) + (o.invert ? " --invert" : "");
  if (s.farthest < kMinSeparation * s.scale) {
    line += " gives an effective period of " + PixelsText(s.farthest, s.scale);
  } else {
    line += " gives separations down to " + PixelsText(s.nearest, s.scale);
  }
  line += " with --period " + std::to_string(o.period);
  if (s.scale > 1) line += " --oversample " + std::to_string(s.scale);
  if (working.empty()) return line + "; no --depth-div works there, use a wider --period";
  return line + "; use --depth-div " + working;
}

std::string NarrowPictureWarning(int width, const DrawOptions& o) {
  const Separations s = SeparationsOf(o.period, o.depthDiv, o.invert, o.oversample);
  // The far plane's first repeat is at the wide column S, which the row must reach.
  if (width <= 0 || (int64_t)width * s.scale > (int64_t)s.farthest) return std::string();
  return "warning: the picture is no wider than one period (" + std::to_string(width) +
         " <= " + PixelsText(s.farthest, s.scale) + "); its far plane has no repeat to fuse";
}

}  // namespace render
