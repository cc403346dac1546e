/*
 * Reads the options for model and text scenes in two stages. ApplySceneOption handles one option
 * at a time: it checks the value, stores it in the scene options or appends an input, and notes
 * which kind of input the option belongs to. SettleSceneOptions runs after the last option,
 * because an option may come before the --model or --text it needs. Both return an empty string
 * for success and the usage error otherwise.
 */
#include "scene_options.h"

#include <cstdlib>

#include "options.h"

namespace render {

namespace {

// Digits with at most one decimal point, and a minus sign before them when `min` < 0.
bool ParseNumber(const std::string& text, double min, double max, double* value) {
  // When min is not negative the minus sign is not skipped here, so the loop refuses it as a stray
  // character.
  size_t at = text.size() > 0 && text[0] == '-' && min < 0 ? 1 : 0;
  size_t digits = 0, points = 0;
  for (size_t i = at; i < text.size(); ++i) {
    if (text[i] >= '0' && text[i] <= '9') {
      ++digits;
    } else if (text[i] == '.') {
      ++points;
    } else {
      return false;
    }
  }
  // Both .5 and 5. pass, while a lone point or minus sign has no digit and fails.
  if (digits == 0 || points > 1 || text.size() > 32) return false;
  // The scan above has already kept out what strtod would also accept, such as exponents,
  // hexadecimal, inf and leading spaces.
  const double v = std::strtod(text.c_str(), nullptr);
  if (!(v >= min && v <= max)) return false;
  *value = v;
  return true;
}

bool ParseWhole(const std::string& text, int min, int max, int* value) {
  double v = 0;
  // Any point is refused, even in 12.0, so the conversion to int below drops no fraction. The
  // range check keeps the value within int.
  if (text.find('.') != std::string::npos || !ParseNumber(text, min, max, &v)) return false;
  *value = (int)v;
  return true;
}

// Splits at the first x: 640x480 gives 640 and 480, while in 1x2x3 the second part is 2x3 and is
// refused. The width may already be stored when the height fails.
bool ParseSize(const std::string& text, int* w, int* h) {
  const size_t x = text.find_first_of("xX");
  return x != std::string::npos && ParseWhole(text.substr(0, x), 1, kMaxBuiltinSide, w) &&
         ParseWhole(text.substr(x + 1), 1, kMaxBuiltinSide, h);
}

std::string Range(int min, int max) {
  return std::to_string(min) + ".." + std::to_string(max);
}

}  // namespace

std::string ApplySceneOption(const std::string& name, const std::string* value, Options* o,
                             SceneGiven* given) {
  SceneOptions& s = o->scene;
  const std::string flag = "--" + name;
  if (name == "model" || name == "text") {
    if (value == nullptr || value->empty())
      return flag + (name == "model" ? " needs a model file" : " needs a text");
    InputSpec in;
    in.kind = name == "model" ? InputSpec::kModel : InputSpec::kText;
    in.path = *value;
    // Models and texts join the same list as the other inputs, in command line order, and the
    // option may be repeated.
    o->inputs.push_back(in);
    return std::string();
  }
  if (name == "size") {
    if (value == nullptr || !ParseSize(*value, &s.width, &s.height))
      return "--size needs WxH, each " + Range(1, kMaxBuiltinSide);
    given->either.push_back(flag);
  } else if (name == "depth-out") {
    // A lone - is refused because the depth goes to a named file.
    if (value == nullptr || value->empty() || *value == "-") return "--depth-out needs a file";
    s.depthOut = *value;
    given->either.push_back(flag);
  } else if (name == "view") {
    // A missing value is treated like a missing comma, so the substr calls below are not reached
    // with a null pointer. The azimuth may already be stored when the elevation is refused.
    const size_t comma = value != nullptr ? value->find(',') : std::string::npos;
    if (comma == std::string::npos ||
        !ParseNumber(value->substr(0, comma), -360, 360, &s.azimuth) ||
        !ParseNumber(value->substr(comma + 1), -90, 90, &s.elevation))
      return "--view needs AZ,EL in degrees: AZ -360..360, EL -90..90";
    given->modelOnly.push_back(flag);
  } else if (name == "roll") {
    if (value == nullptr || !ParseNumber(*value, -360, 360, &s.roll))
      return "--roll needs degrees, -360..360";
    given->modelOnly.push_back(flag);
  } else if (name == "fov") {
    // Zero selects the orthographic view, so the gap between 0 and 1 needs its own test: 0.5 is
    // inside the parser's range but refused here.
    if (value == nullptr || !ParseNumber(*value, 0, kMaxFov, &s.fov) || (s.fov > 0 && s.fov < 1))
      return "--fov needs degrees, 1..120 (0: orthographic)";
    given->modelOnly.push_back(flag);
  } else if (name == "zoom") {
    if (value == nullptr || !ParseNumber(*value, kMinZoom, kMaxZoom, &s.zoom))
      return "--zoom needs a factor, 0.01..100";
    given->modelOnly.push_back(flag);
  } else if (name == "floor") {
    if (value == nullptr || !ParseWhole(*value, 0, kMaxFloor, &s.floor))
      return "--floor needs a depth " + Range(0, kMaxFloor);
    given->modelOnly.push_back(flag);
  } else if (name == "height") {
    if (value == nullptr || !ParseWhole(*value, 1, 255, &s.plateau))
      return "--height needs a depth " + Range(1, 255);
    given->textOnly.push_back(flag);
  } else if (name == "bevel") {
    if (value == nullptr || !ParseWhole(*value, 0, kMaxBevel, &s.bevel))
      return "--bevel needs pixels, " + Range(0, kMaxBevel);
    given->textOnly.push_back(flag);
  } else if (name == "font") {
    if (value == nullptr || value->empty()) return "--font needs a font pattern";
    s.font = *value;
    given->textOnly.push_back(flag);
  }
  // Reached after success, and also by a name that matches no branch, which changes nothing; the
  // caller must pass just the names this function handles.
  return std::string();
}

std::string SettleSceneOptions(const Options& o, const SceneGiven& given) {
  size_t models = 0, texts = 0;
  for (const InputSpec& in : o.inputs) {
    models += in.kind == InputSpec::kModel;
    texts += in.kind == InputSpec::kText;
  }
  // The message names the first such option given, as the lists keep command line order.
  if (!given.modelOnly.empty() && models == 0) return given.modelOnly[0] + " needs --model";
  if (!given.textOnly.empty() && texts == 0) return given.textOnly[0] + " needs --text";
  if (!given.either.empty() && models + texts == 0)
    return given.either[0] + " needs --model or --text";
  if (!o.scene.depthOut.empty()) {
    // The check above has already required a model or text, since --depth-out is recorded in
    // `either`. With exactly one input and no list of files, that input must be the model or text.
    if (o.inputs.size() != 1 || !o.filesFrom.empty())
      return "--depth-out writes the depth of one --model or --text, the only input";
    // This compares spellings alone; PlanDepthOut later compares the files themselves and the
    // resolved target.
    if (o.scene.depthOut == o.output) return "--depth-out and -o name the same file";
  }
  return std::string();
}

}  // namespace render
