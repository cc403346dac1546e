// The command line of plexidoscope-render, parsed into what to read, how to draw and where
// to write.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scene_options.h"

namespace render {

// One input as named on the command line.
struct InputSpec {
  enum Kind { kFile, kStdin, kBuiltin, kModel, kText };
  Kind kind = kFile;
  // kFile, kModel: the path; kBuiltin: the WxH text as given; kText: the text
  std::string path;
  int width = 0;  // kBuiltin only
  int height = 0;
};

enum class Dots { kGrey, kBlackWhite, kColour };

// How the dots are linked: the viewer's rule (each pixel repeats the one a separation to
// its left) or the symmetric one (the two pixels that the eyes see of each point, placed
// about it, with the points one eye cannot see left unlinked).
enum class Algorithm { kViewer, kSymmetric };

// Where the pattern starts, that is where its fresh dots lie undistorted. kDefault is the
// algorithm's own: the left edge for the viewer's rule, the centre for the symmetric one.
enum class Start { kDefault, kLeft, kCentre };

// Where the guide marks go, in bands of their own above and below the picture.
enum class GuidePlace { kTop, kBottom, kBoth };

// What gives the separations: the viewer's period and depth divisor, the separations of the
// near and far planes, or a viewing geometry in physical units (an eye separation at a
// resolution, and a depth of field).
enum class SeparationSource { kPeriod, kPlanes, kPhysical };

// How a picture is drawn. The defaults are the viewer's picture.
struct DrawOptions {
  bool invert = false;
  bool seeded = false;  // --seed given
  uint32_t seed = 0;
  // Each row's fresh dots from a stream of its own, started from the seed and the row, so
  // that a row whose depth is unchanged is drawn unchanged (an animation's stable motion).
  // The renderer's own passes place their dots by position already.
  bool rowDots = false;
  Dots dots = Dots::kGrey;
  std::string texture;  // pattern image for fresh dots; empty: none
  Algorithm algorithm = Algorithm::kViewer;
  // kPeriod is the viewer's default; the parser sets kPhysical for the symmetric algorithm
  // unless --near and --far are given.
  SeparationSource separations = SeparationSource::kPeriod;
  int period = 100;
  int depthDiv = 4;
  int nearSeparation = 0;  // kPlanes: --near and --far, in dots
  int farSeparation = 0;
  int dpi = 96;  // kPhysical: output pixels per inch
  double eyeSeparationMm = 63.5;
  double depthOfField = 1.0 / 3.0;  // the near plane's distance from the far one, as a share
  bool crosseyed = false;           // the depth reversed, for crossed eyes
  int oversample = 1;
  int magnify = 1;  // output pixels a dot, each way
  Start start = Start::kDefault;
  int smooth = 0;  // radius of the depth's smoothing, in depth pixels; 0: none
  bool guides = false;
  GuidePlace guidePlace = GuidePlace::kTop;
  int guideSize = 0;  // the marks' width in output pixels; 0: from the picture's height
};

// How an animation's dots change from frame to frame: fresh dots in every frame, or dots
// kept wherever nothing before them in their row changed depth.
enum class Motion { kFresh, kStable };

// What turns a command line into an animation, and how it is drawn and encoded.
struct AnimationOptions {
  Motion motion = Motion::kFresh;
  bool sequence = false;  // --sequence: the inputs (files, folders, lists) are one sequence
  int rateNum = 0;        // --fps as a fraction; 0: the video's own rate, 24 for a sequence
  int rateDen = 1;
  int64_t firstFrame = 1;  // --frames A..B, numbered from 1; lastFrame 0: to the end
  int64_t lastFrame = 0;
  int quality = -1;  // --quality: the codec's constant-quality scale; -1: its default
  int turntable = 0;  // --turntable N: a --model turned once in N frames; 0: none
};

// The form of a picture written to standard output or a device (--format); files named
// with -o take theirs from the extension.
enum class StreamForm { kDefault, kPng, kPgm, kPpm, kPam };

struct Options {
  std::vector<InputSpec> inputs;
  std::vector<std::string> filesFrom;  // list files ("-" is standard input), read in order
  std::string output;                  // -o; empty: beside the current folder
  DrawOptions draw;
  AnimationOptions animation;
  int jobs = 0;               // 0: one per core
  uint64_t memoryBudget = 0;  // --memory, in bytes; 0: half of the memory available at start
  StreamForm format = StreamForm::kDefault;  // --format
  bool viewerSize = false;  // --viewer-size: the viewer's picture size rule and fill
  bool verbose = false;
  SceneOptions scene;  // how --model and --text inputs are drawn
};

enum class ParseResult { kRun, kHelp, kVersion, kUsageError };

// Fills *options from argv[1..] as GNU tools read their command lines: long options as
// "--opt value" or "--opt=value" (whole names only), short ones bundled and with attached
// values ("-vj4", "-oout.png", "-vo out.png"), options anywhere among the inputs, "--" ends
// the options. kUsageError sets *error to one line without the program's name; settings
// that give no picture one can view (see UnusableSettings) are usage errors too.
ParseResult ParseOptions(int argc, char** argv, Options* options, std::string* error);

// The short usage (for errors) and the whole help text.
const char* UsageText();
const char* HelpText();

// Prints "plexidoscope-render: <why>" and the short usage on standard error; returns the
// usage error's exit status, 2.
int SayUsageError(const std::string& why);

// Ranges checked by the parser, said once so help and checks agree.
constexpr int kMinPeriod = 8;
constexpr int kMaxPeriod = 1024;
// 1 is read, but never gives separations of kMinSeparation pixels, so it is refused by the
// settings check (which says why) rather than by its range.
constexpr int kMinDepthDiv = 2;
constexpr int kMaxDepthDiv = 64;
constexpr int kMaxOversample = 8;
constexpr int kMinPlaneSeparation = 8;
constexpr int kMaxPlaneSeparation = 4096;
constexpr int kMinDpi = 10;
constexpr int kMaxDpi = 9600;
constexpr double kMinEyeSeparationMm = 10;
constexpr double kMaxEyeSeparationMm = 1000;
constexpr int kMaxMagnify = 16;
constexpr int kMaxSmooth = 64;
constexpr int kMinGuideSize = 2;
constexpr int kMaxGuideSize = 256;
constexpr int kMaxJobs = 1024;
constexpr int kMaxFps = 1000;
constexpr int kMinTurntable = 2;
constexpr int kMaxTurntable = 100000;
constexpr long kMaxFrameNumber = 1000000000L;
// The constant-quality scale shared by x264 and VP9 (0 the best; VP9 goes on to 63).
constexpr int kMaxQuality = 51;
// The built-in map's largest side; the image layer's own bound applies to files.
constexpr int kMaxBuiltinSide = 16384;

}  // namespace render
