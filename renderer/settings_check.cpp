#include "settings_check.h"

#include <cstdint>
#include <cstdio>

#include "geometry.h"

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

Separations SeparationsOf(const DrawOptions& o) {
  const Geometry g = GeometryOf(o);
  Separations s;
  s.scale = g.scale;
  s.farthest = FarthestSeparation(g);
  s.nearest = NearestSeparation(g);
  return s;
}

Separations SeparationsOf(int period, int depthDiv, bool invert, int oversample) {
  DrawOptions o;
  o.period = period;
  o.depthDiv = depthDiv;
  o.invert = invert;
  o.oversample = oversample;
  return SeparationsOf(o);
}

bool SeparationsUsable(const Separations& s) {
  const int least = kMinSeparation * s.scale;
  return s.farthest >= least && s.nearest >= least;
}

namespace {

// "%g" of a value, as the command line would give it.
std::string Number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4g", v);
  return text;
}

std::string UnusablePeriod(const DrawOptions& o, const Separations& s) {
  bool usable[kMaxDepthDiv + 1] = {false};
  for (int d = 1; d <= kMaxDepthDiv; ++d) {
    DrawOptions other = o;
    other.depthDiv = d;
    usable[d] = SeparationsUsable(SeparationsOf(other));
  }
  const std::string working = Runs(usable, 1, kMaxDepthDiv);

  std::string line = "--depth-div " + std::to_string(o.depthDiv) + (o.invert ? " --invert" : "");
  if (o.crosseyed) line += " --crosseyed";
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

std::string UnusableGeometry(const DrawOptions& o, const Separations& s) {
  // Separations grow with the resolution, so the least one that works is found by halving.
  auto usableAt = [&o](int dpi) {
    DrawOptions other = o;
    other.dpi = dpi;
    return SeparationsUsable(SeparationsOf(other));
  };
  std::string line = "--dpi " + std::to_string(o.dpi) + " gives separations down to " +
                     PixelsText(s.nearest, s.scale) + " with --eye-sep " +
                     Number(o.eyeSeparationMm) + " --depth-of-field " + Number(o.depthOfField);
  if (o.magnify > 1) line += " --magnify " + std::to_string(o.magnify);
  if (s.scale > 1) line += " --oversample " + std::to_string(s.scale);
  if (!usableAt(kMaxDpi)) return line + "; no --dpi works there, use a smaller --depth-of-field";
  int lo = o.dpi, hi = kMaxDpi;  // lo fails, hi works
  while (hi - lo > 1) {
    const int mid = lo + (hi - lo) / 2;
    (usableAt(mid) ? hi : lo) = mid;
  }
  return line + "; use --dpi " + std::to_string(hi) + " or more";
}

}  // namespace

std::string UnusableSettings(const DrawOptions& o) {
  const Separations s = SeparationsOf(o);
  if (SeparationsUsable(s)) return std::string();
  switch (o.separations) {
    case SeparationSource::kPeriod:
      return UnusablePeriod(o, s);
    case SeparationSource::kPhysical:
      return UnusableGeometry(o, s);
    case SeparationSource::kPlanes:
      break;
  }
  // The planes' range keeps them usable; this says so should that ever change.
  return "--near " + std::to_string(o.nearSeparation) + " gives separations down to " +
         PixelsText(s.nearest, s.scale) + "; use --near " + std::to_string(kMinSeparation) +
         " or more";
}

std::string NarrowPictureWarning(int width, const DrawOptions& o) {
  const Separations s = SeparationsOf(o);
  // The far plane's first repeat is at the wide column S, which the row must reach.
  if (width <= 0 || (int64_t)width * s.scale > (int64_t)s.farthest) return std::string();
  return "warning: the picture is no wider than one period (" + std::to_string(width) +
         " <= " + PixelsText(s.farthest, s.scale) + "); its far plane has no repeat to fuse";
}

}  // namespace render
