// Whether the separations (from a period and depth divisor, the near and far planes, or a
// viewing geometry), mode, oversampling and magnification give a picture that can be
// viewed: the separations the pass will use, found from its own geometry, and the lines
// that refuse or warn about settings whose pictures cannot be fused.
#pragma once

#include <string>

#include "options.h"

namespace render {

// Below this many dots between a dot and its repeat, the eyes cannot fuse a picture: the
// rows turn into streaks and the shape shows in the flat picture. (Magnified dots count as
// one each.)
constexpr int kMinSeparation = 8;

// The separations of a pass, in pixels of its wide row (`scale` wide pixels make one output
// pixel): the far plane's (the effective period) and the nearest depth's.
struct Separations {
  int scale = 1;
  int farthest = 0;  // the effective period S
  int nearest = 0;   // S minus the largest shift over all 256 depth values
};

// The separations that DrawStereogram's passes use for these options.
Separations SeparationsOf(const DrawOptions& options);
// The same for the viewer's period, divisor and mode.
Separations SeparationsOf(int period, int depthDiv, bool invert, int oversample);

// Whether every separation is at least kMinSeparation output pixels.
bool SeparationsUsable(const Separations& s);

// Empty when the options give a picture that can be viewed; otherwise one line for a usage
// error that says what falls short and what works: for a period and divisor, the depth
// divisors that work with the given period, mode and oversampling ("--depth-div 1 gives
// separations down to 1 pixel with --period 100; use --depth-div 2..64"); for a viewing
// geometry, the least resolution that works with its eye separation, depth of field and
// magnification ("--dpi 30 gives separations down to 3 pixels with --eye-sep 63.5
// --depth-of-field 0.333; use --dpi 80 or more").
std::string UnusableSettings(const DrawOptions& options);

// Empty when a picture `width` pixels wide repeats its far plane; otherwise the text of a
// warning, beginning with "warning: ", for a picture no wider than one period, which is
// still written.
std::string NarrowPictureWarning(int width, const DrawOptions& options);

}  // namespace render
