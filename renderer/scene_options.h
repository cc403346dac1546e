// The command line's options for depth drawn from models (--model) and text (--text): the
// picture's size, the camera, the depth's range, the font and its bevel, and the 16-bit
// depth file.
#pragma once

#include <string>
#include <vector>

namespace render {

struct Options;

struct SceneOptions {
  int width = 1280;  // --size
  int height = 720;
  double azimuth = 0;  // --view AZ,EL
  double elevation = 0;
  double roll = 0;
  double fov = 0;  // 0: orthographic
  double zoom = 1;
  int floor = 64;     // the 8-bit depth of a model's farthest point
  int plateau = 200;  // --height: the 8-bit depth of text
  int bevel = 4;
  std::string font;  // a fontconfig pattern; empty: a sans-serif bold with the text's characters
  std::string depthOut;  // --depth-out: the 16-bit depth as a PNG file; empty: none
};

// Which of those options the command line gave, for the checks made once it is all read.
struct SceneGiven {
  std::vector<std::string> modelOnly;  // "--view", ... in the order given
  std::vector<std::string> textOnly;
  std::vector<std::string> either;
};

// Carries out --<name> (one of model, text, font, size, view, roll, fov, zoom, floor,
// height, bevel, depth-out) with its value (null when missing). Empty, or the usage error.
std::string ApplySceneOption(const std::string& name, const std::string* value, Options* o,
                             SceneGiven* given);

// Once the command line is read: options for models without a model, for text without
// text, and --depth-out, which writes the depth of one model or text alone. Empty, or the
// usage error.
std::string SettleSceneOptions(const Options& o, const SceneGiven& given);

// Ranges checked by the parser, said once so help and checks agree.
constexpr double kMaxFov = 120;
constexpr double kMinZoom = 0.01;
constexpr double kMaxZoom = 100;
constexpr int kMaxFloor = 254;
constexpr int kMaxBevel = 256;

}  // namespace render
