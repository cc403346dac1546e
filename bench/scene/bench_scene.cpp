// Depth from models and text, measured in interleaved pairs against references that do the
// same job's other half:
//
//   RESULT model_depth triangles=<n> 2048x2048 ms=<DrawModelDepth> ref_ms=<the library's
//       import of the same binary STL file> ratio=... lo=... hi=...
//   RESULT text_depth 2048x1024 ms=<DrawTextDepth> ref_ms=<plexidoscope-render's whole run
//       for one still of 2048 x 1024 (the built-in map)> ratio=... first_ms=<the first
//       call, which starts fontconfig>
//   RESULT import_memory file=<kind> bytes=<file> peak=<ImportModel's growth> bound=<
//       ImportBytesBound> ratio=<peak / bound>
//
// Both drawing sides use every core, as one picture of the renderer does. Goals: model_depth
// at most 1, text_depth at most 0.5, import_memory at most 1 for every kind.
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <assimp/Importer.hpp>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "pairs.h"
#include "scene.h"
#include "test_models.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

int Cores() {
  return (int)std::max(1u, std::thread::hardware_concurrency());
}

double Ms(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

void Fail(const std::string& why) {
  std::fprintf(stderr, "bench_scene: %s\n", why.c_str());
  std::exit(1);
}

// A sphere of about a million triangles with a ripple across it, so that its depth is not
// one smooth dome, and a box through it: triangles hidden behind others, as in a scene.
testmodels::Triangles MillionTriangles() {
  testmodels::Triangles t = testmodels::Sphere(1, 500, 1000);
  for (size_t i = 0; i < t.positions.size(); i += 3) {
    const float ripple =
        1 + 0.04f * std::sin(23 * t.positions[i]) * std::cos(17 * t.positions[i + 1]);
    for (int k = 0; k < 3; ++k) t.positions[i + k] *= ripple;
  }
  testmodels::Append(&t, testmodels::Box(-1.3f, -0.2f, -0.2f, 1.3f, 0.2f, 0.2f));
  return t;
}

void BenchModel(const std::string& dir) {
  const testmodels::Triangles t = MillionTriangles();
  const std::string path = dir + "/million.stl";
  testmodels::WriteBytes(path, testmodels::StlBinary(t));
  scene::Mesh mesh;
  std::string reason;
  if (!scene::ImportModel(path, &mesh, &reason)) Fail(path + ": " + reason);
  scene::ModelView view;
  view.width = 2048;
  view.height = 2048;
  view.camera.azimuth = 30;
  view.camera.elevation = 20;
  view.threads = Cores();
  scene::Depth16 depth;
  volatile size_t sink = 0;
  const bench::PairResult r = bench::TimePairs(
      [&] {
        scene::DrawModelDepth(mesh, view, &depth);
        sink = sink + depth.values[depth.values.size() / 2];
      },
      [&] {
        // The import the program makes of the file: the library's reader with the steps
        // ImportModel asks for.
        Assimp::Importer importer;
        const aiScene* s =
            importer.ReadFile(path, aiProcess_Triangulate | aiProcess_RemoveComponent);
        if (s == nullptr) Fail(importer.GetErrorString());
        sink = sink + s->mNumMeshes;
      },
      15, 2);
  char label[96];
  std::snprintf(label, sizeof label, "model_depth triangles=%zu 2048x2048", mesh.triangles());
  bench::PrintPairs(label, r);
}

// The program's whole run, as a shell starts it: seconds from spawn to exit.
double RunProgram(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const auto t0 = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
    Fail("cannot start " + args[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  const double ms = Ms(t0);
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Fail(args[0] + " failed");
  return ms;
}

void BenchText(const std::string& dir) {
  scene::TextSetting s;
  s.text = "Plexidoscope\\nstereograms";
  s.width = 2048;
  s.height = 1024;
  s.bevel = 6;
  s.threads = Cores();
  scene::Depth16 depth;
  std::string reason;
  const auto t0 = std::chrono::steady_clock::now();
  if (!scene::DrawTextDepth(s, &depth, &reason)) Fail(reason);
  const double first = Ms(t0);
  const std::vector<std::string> still = {
      PLX_RENDER_BIN, "--builtin", "2048x1024", "--seed", "1", "-o", dir + "/still.png"};
  std::vector<double> work, ref, ratios;
  for (int i = 0; i < 2 + 21; ++i) {
    const auto w0 = std::chrono::steady_clock::now();
    if (!scene::DrawTextDepth(s, &depth, &reason)) Fail(reason);
    const double a = Ms(w0);
    const double b = RunProgram(still);
    if (i < 2) continue;
    work.push_back(a);
    ref.push_back(b);
    ratios.push_back(a / b);
  }
  const bench::PairResult r = bench::Summarise(work, ref, ratios);
  std::printf(
      "RESULT text_depth 2048x1024 ms=%.3f ref_ms=%.3f ratio=%.3f lo=%.3f hi=%.3f first_ms=%.3f\n",
      r.ms, r.ref_ms, r.ratio, r.lo, r.hi, first);
  std::fflush(stdout);
}

// ---- The import's memory ----------------------------------------------------------------

long StatusKib(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
  return 0;
}

// In a process of its own (this program run again): the growth of the resident peak over
// what it held before ImportModel, in bytes, on standard output.
int MeasureImport(const char* path) {
  const long before = StatusKib("VmRSS:");
  scene::Mesh mesh;
  std::string reason;
  if (!scene::ImportModel(path, &mesh, &reason)) {
    std::fprintf(stderr, "bench_scene: %s: %s\n", path, reason.c_str());
    return 1;
  }
  const long peak = StatusKib("VmHWM:");
  std::printf("%ld\n", (peak - before) * 1024);
  return 0;
}

// Files made to take the most memory a byte of each format, and plain ones.
std::vector<std::pair<std::string, std::string>> MemoryFiles(const std::string& dir) {
  std::vector<std::pair<std::string, std::string>> files;
  const testmodels::Triangles sphere = testmodels::Sphere(1, 300, 600);
  auto add = [&](const std::string& kind, const std::string& name, const std::string& bytes) {
    testmodels::WriteBytes(dir + "/" + name, bytes);
    files.push_back({kind, dir + "/" + name});
  };
  add("stl_binary", "sphere.stl", testmodels::StlBinary(sphere));
  add("stl_text", "sphere-text.stl", testmodels::StlText(sphere));
  add("obj", "sphere.obj", testmodels::Obj(sphere));
  add("ply_binary", "sphere.ply", testmodels::Ply(sphere, true));
  std::string shortFaces = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
  for (int i = 0; i < 1000000; ++i) shortFaces += "f 1 2 3\n";
  add("obj_short_faces", "short.obj", shortFaces);
  // Polygons of 255 corners with one-byte indices: 256 bytes a face, 253 triangles.
  const int vertices = 256, faces = 6000;
  std::string ply =
      "ply\nformat binary_little_endian 1.0\nelement vertex " + std::to_string(vertices) +
      "\nproperty uchar x\nproperty uchar y\nproperty uchar z\nelement face " +
      std::to_string(faces) + "\nproperty list uchar uchar vertex_indices\nend_header\n";
  // Corners round a circle, every other one raised, so that no three lie on a line.
  for (int i = 0; i < vertices; ++i) {
    const double a = 2 * 3.14159265358979 * i / 255;
    ply += {(char)(unsigned char)std::lround(128 + 100 * std::cos(a)),
            (char)(unsigned char)std::lround(128 + 100 * std::sin(a)), (char)(i % 2)};
  }
  std::string face(1, (char)255);
  for (int k = 0; k < 255; ++k) face += (char)k;
  for (int f = 0; f < faces; ++f) ply += face;
  add("ply_polygons", "polygons.ply", ply);
  std::string tri =
      "ply\nformat binary_little_endian 1.0\nelement vertex 3\nproperty uchar x\n"
      "property uchar y\nproperty uchar z\nelement face 2000000\n"
      "property list uchar uchar vertex_indices\nend_header\n";
  tri += std::string("\0\0\0\1\0\0\0\1\0", 9);
  for (int f = 0; f < 2000000; ++f) tri += std::string("\3\0\1\2", 4);
  add("ply_small_faces", "small.ply", tri);
  // Faces without corners, a byte each, and one triangle so that the file is a scene.
  std::string none =
      "ply\nformat binary_little_endian 1.0\nelement vertex 3\nproperty uchar x\n"
      "property uchar y\nproperty uchar z\nelement face 4000000\n"
      "property list uchar uchar vertex_indices\nend_header\n";
  none += std::string("\0\0\0\1\0\0\0\1\0", 9);
  none += std::string(3999999, '\0');
  none += std::string("\3\0\1\2", 4);
  add("ply_empty_faces", "empty-faces.ply", none);
  return files;
}

void BenchMemory(const std::string& self, const std::string& dir) {
  for (const auto& file : MemoryFiles(dir)) {
    const std::string command = "'" + self + "' --import-peak '" + file.second + "'";
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) Fail("cannot run " + command);
    long long peak = -1;
    if (std::fscanf(p, "%lld", &peak) != 1) peak = -1;
    if (pclose(p) != 0 || peak < 0) {
      std::printf("RESULT import_memory file=%s failed\n", file.first.c_str());
      continue;
    }
    const uint64_t bytes = fs::file_size(file.second);
    std::string head(512, '\0');
    std::ifstream in(file.second, std::ios::binary);
    in.read(&head[0], (std::streamsize)head.size());
    head.resize((size_t)in.gcount());
    const uint64_t bound = scene::ImportBytesBound(bytes, file.second, head);
    std::printf(
        "RESULT import_memory file=%s bytes=%llu peak=%lld bound=%llu ratio=%.3f per_byte=%.1f\n",
        file.first.c_str(), (unsigned long long)bytes, peak, (unsigned long long)bound,
        (double)peak / (double)bound, (double)peak / (double)bytes);
    std::fflush(stdout);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--import-peak") == 0) return MeasureImport(argv[2]);
  std::string only = argc == 3 && std::strcmp(argv[1], "--only") == 0 ? argv[2] : "";
  const fs::path dir = fs::temp_directory_path() / ("bench_scene_" + std::to_string(getpid()));
  fs::create_directories(dir);
  if (only.empty() || only.find("model") != std::string::npos) BenchModel(dir.string());
  if (only.empty() || only.find("text") != std::string::npos) BenchText(dir.string());
  if (only.empty() || only.find("memory") != std::string::npos)
    BenchMemory(fs::canonical("/proc/self/exe").string(), dir.string());
  fs::remove_all(dir);
  return 0;
}
