/*
 * Turns a model or a text into the grey depth map the stereogram passes read, and on request into
 * a 16-bit PNG as well. MakeSceneDepth draws 16-bit depth, narrows it to 8 bits, then encodes the
 * PNG from the unnarrowed values. Before each large step it passes `hold` an estimate of the bytes
 * needed, so the estimate precedes the allocations. PlanDepthOut works on planned jobs and fails
 * those whose depth file would clash with another file or cannot be written.
 */
#include "scene_source.h"

#include <algorithm>
#include <cerrno>

#include "files.h"
#include "plx/image.h"
#include "plx/system.h"
#include "scene.h"
#include "source.h"

namespace render {

// The 16-bit rows run top-down and the depth map's bottom-up, so row y lands in row h - 1 - y.
void NarrowDepth(const scene::Depth16& depth, DepthMap* out) {
  const int w = depth.width, h = depth.height;
  out->pixels.Resize((size_t)w * (size_t)h);
  out->width = w;
  out->height = h;
  for (int y = 0; y < h; ++y) {
    const uint16_t* from = &depth.values[(size_t)y * (size_t)w];
    DWORD* to = out->pixels.data() + (size_t)(h - 1 - y) * (size_t)w;
    // Adding 32767 rounds to the nearest level: 128 gives 65407 / 65535 = 0, and 129 gives 65662 /
    // 65535 = 1. The largest input, 65535, gives 255, and its product still fits in 32 bits. The
    // multiplication copies the level into all three channels.
    for (int x = 0; x < w; ++x) to[x] = (DWORD)((from[x] * 255u + 32767u) / 65535u) * 0x010101u;
  }
}

namespace {

// What narrowing holds besides the depth map: the 16-bit depth, and the PNG's rows and file.
uint64_t NarrowingBytes(uint64_t pixels, bool png) {
  // For 1280 x 720, or 921600 pixels, this is 1843200 bytes without the PNG and 8548352 with it.
  return pixels * 2 + (png ? pixels * 5 + (uint64_t{2} << 20) : 0);
}

}  // namespace

bool ImportSceneModel(const std::string& path, scene::Mesh* mesh,
                      const std::function<void(uint64_t)>& hold, uint64_t afterBytes,
                      std::string* reason) {
  // Opened here first, so that a file that cannot be read says so in the system's words,
  // and one too large is refused before the library reads it whole.
  plx::InputFile file;
  if (const int err = file.Open(path)) {
    *reason = ReasonOf(err);
    return false;
  }
  const int64_t size = file.KnownSize();
  // A size below zero means none is known, and it must be caught before the cast to unsigned
  // below.
  if (size < 0) {
    *reason = "not a regular file (a model is read by its name)";
    return false;
  }
  if ((uint64_t)size > kMaxInputBytes) {
    *reason = "larger than the reader's limit of " + std::to_string(kMaxInputBytes >> 20) + " MiB";
    return false;
  }
  // The head tells an STL file, whose import takes less, from the rest.
  std::string head(512, '\0');
  size_t got = 0;
  // A failed read is not an error here; the estimate is then made with an empty head.
  if (file.Read(&head[0], head.size(), &got) != 0) got = 0;
  head.resize(got);
  file.Close();
  // The import and the work after it do not need their memory together, so the larger figure is
  // passed, not the sum. It must come before ImportModel, which does the allocating.
  hold(std::max(scene::ImportBytesBound((uint64_t)size, path, head), afterBytes));
  return scene::ImportModel(path, mesh, reason);
}

scene::ModelView ModelViewOf(const SceneOptions& options, int threads) {
  scene::ModelView view;
  view.width = options.width;
  view.height = options.height;
  view.camera.azimuth = options.azimuth;
  view.camera.elevation = options.elevation;
  view.camera.roll = options.roll;
  view.camera.fov = options.fov;
  view.camera.zoom = options.zoom;
  view.floor = options.floor;
  view.threads = threads;
  return view;
}

bool MakeSceneDepth(const InputSpec& input, const SceneOptions& options, int threads,
                    const std::function<void(uint64_t)>& hold, DepthMap* out, std::string* depthPng,
                    std::string* reason) {
  const uint64_t pixels = (uint64_t)options.width * (uint64_t)options.height;
  const uint64_t narrowing = NarrowingBytes(pixels, depthPng != nullptr);
  scene::Depth16 depth;
  if (input.kind == InputSpec::kModel) {
    const scene::ModelView view = ModelViewOf(options, threads);
    scene::Mesh mesh;
    if (!ImportSceneModel(input.path, &mesh, hold, narrowing, reason)) return false;
    // With the mesh loaded its real size replaces the bound from the file's size. The mesh and the
    // 16-bit depth exist together while drawing, so they are added; the mesh is gone when this
    // block ends, before narrowing starts.
    hold(std::max(mesh.Bytes() + scene::ModelDrawBytes(mesh, view) + pixels * 2, narrowing));
    scene::DrawModelDepth(mesh, view, &depth);
  } else {
    scene::TextSetting setting;
    // For a text input the path field carries the text to draw.
    setting.text = input.path;
    setting.font = options.font;
    setting.width = options.width;
    setting.height = options.height;
    setting.plateau = options.plateau;
    setting.bevel = options.bevel;
    setting.threads = threads;
    hold(std::max(scene::TextDrawBytes(setting) + pixels * 2, narrowing));
    if (!scene::DrawTextDepth(setting, &depth, reason)) return false;
  }
  NarrowDepth(depth, out);
  if (depthPng != nullptr) {
    const GpStatus status =
        plx::SaveGrey16PngToBytes(depth.values.data(), depth.width, depth.height, depthPng);
    // Memory shortage is thrown, as PixelBuffer does when its allocation fails, so that it is not
    // reported as an encoding failure.
    if (status == Gdiplus::OutOfMemory) throw std::bad_alloc();
    if (status != Gdiplus::Ok) {
      *reason = "the depth cannot be encoded (status " + std::to_string((int)status) + ")";
      return false;
    }
  }
  return true;
}

// Needs jobs that already have their targets, as PlanJobs leaves them, and must run before
// anything is written.
void PlanDepthOut(const std::string& depthOut, const std::string& texture, std::vector<Job>* jobs) {
  if (depthOut.empty()) return;
  // Compares identities, so two names for one file count as the same. It is false when either path
  // is missing.
  const auto same = [](const std::string& a, const std::string& b) {
    plx::FileKind ka = plx::FileKind::kMissing, kb = plx::FileKind::kMissing;
    plx::FileId ia, ib;
    return plx::StatPath(a, &ka, &ia) == 0 && ka != plx::FileKind::kMissing &&
           plx::StatPath(b, &kb, &ib) == 0 && kb != plx::FileKind::kMissing && ia == ib;
  };
  plx::FileKind kind = plx::FileKind::kMissing;
  plx::FileId id;
  const bool folder = plx::StatPath(depthOut, &kind, &id) == 0 && kind == plx::FileKind::kFolder;
  for (Job& job : *jobs) {
    // A job that has already failed keeps its first reason.
    if (!job.failure.empty()) continue;
    std::string why;
    if (folder) {
      job.failure = "--depth-out " + depthOut + ": " + ReasonOf(EISDIR);
    } else if (job.input.kind == InputSpec::kModel && same(depthOut, job.input.path)) {
      job.failure = "the depth output " + depthOut + " would replace the input";
    } else if (job.target.kind == OutputTarget::kFile &&
               (job.target.path == depthOut || same(depthOut, job.target.path))) {
      // The spelling is compared as well because, before either output exists, the identity test
      // is false even for equal paths.
      job.failure = "the depth output " + depthOut + " is the picture's output too";
    } else if (!texture.empty() && same(depthOut, texture)) {
      job.failure = "the depth output " + depthOut + " would replace the texture";
    } else if (!FolderWritable(FolderOf(depthOut), &why)) {
      // `why` was filled by the folder check and completes the message.
      job.failure = "--depth-out " + depthOut + ": " + why;
    }
  }
}

}  // namespace render
