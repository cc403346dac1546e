// The mp4 (or webm) writer on random-dot stereograms' worst case, fresh black-and-white
// dots every frame at 1920x1080: chunks encoded side by side (the writer's choice) against
// one encoder for the whole video (the reference), in interleaved pairs. Both sides make
// the same frames from the same seeds, so they move the same bytes; the time includes
// making the dots, alike on both sides. Prints the time and the file's size of each side.
//   bench_video_chunks [mp4|webm] [frames] [pairs] [chunk frames] [threads] [width height]
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "pairs.h"
#include "video.h"

namespace {

// A Sink on a stdio file.
class StdioSink : public video::Sink {
 public:
  explicit StdioSink(const std::string& path) : file_(std::fopen(path.c_str(), "w+b")) {}
  ~StdioSink() override {
    if (file_ != nullptr) std::fclose(file_);
  }
  bool ok() const { return file_ != nullptr; }
  int Write(const void* data, size_t n) override {
    return std::fwrite(data, 1, n, file_) == n ? 0 : EIO;
  }
  int Seek(int64_t offset, int whence, int64_t* position) override {
    if (std::fseek(file_, static_cast<long>(offset), whence) != 0) return EIO;
    *position = std::ftell(file_);
    return 0;
  }

 private:
  std::FILE* file_;
};

// Black and white dots from `seed`, 0x00RRGGBB, eight at a time from a table of every
// byte's eight pixels, so that making them costs little beside the encoding.
void Dots(uint64_t seed, std::vector<uint32_t>* pixels) {
  static const std::vector<uint32_t> table = [] {
    std::vector<uint32_t> t(256 * 8);
    for (int b = 0; b < 256; ++b)
      for (int k = 0; k < 8; ++k) t[b * 8 + k] = (b >> k & 1) != 0 ? 0xFFFFFF : 0;
    return t;
  }();
  uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  uint32_t* out = pixels->data();
  const size_t n = pixels->size() / 64 * 64;
  for (size_t i = 0; i < n; i += 64) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    for (int k = 0; k < 8; ++k)
      std::memcpy(out + i + 8 * k, &table[(x >> (8 * k) & 0xFF) * 8], 8 * sizeof(uint32_t));
  }
  for (size_t i = n; i < pixels->size(); ++i) out[i] = (i & 1) != 0 ? 0xFFFFFF : 0;
}

struct Run {
  double ms = 0;
  uintmax_t bytes = 0;
  double cores = 0;  // processor time over the time taken
};

Run Encode(const video::Module& module, const video::WriterSettings& settings, int frames,
           const std::string& path) {
  const auto t0 = std::chrono::steady_clock::now();
  const std::clock_t c0 = std::clock();
  Run run;
  {
    StdioSink sink(path);
    std::string warning, reason;
    std::unique_ptr<video::Writer> writer = module.openWriter(settings, &sink, &warning, &reason);
    if (!sink.ok() || !writer) {
      std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), reason.c_str());
      std::exit(1);
    }
    std::vector<uint32_t> pixels(static_cast<size_t>(settings.width) * settings.height);
    for (int i = 0; i < frames; ++i) {
      Dots(static_cast<uint64_t>(i) + 1, &pixels);
      if (!writer->Write(pixels.data(), &reason)) {
        std::fprintf(stderr, "Write: %s\n", reason.c_str());
        std::exit(1);
      }
    }
    if (!writer->Finish(&reason)) {
      std::fprintf(stderr, "Finish: %s\n", reason.c_str());
      std::exit(1);
    }
  }
  run.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  run.cores = (std::clock() - c0) / static_cast<double>(CLOCKS_PER_SEC) / (run.ms / 1000);
  run.bytes = std::filesystem::file_size(path);
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  const bool webm = argc > 1 && std::strcmp(argv[1], "webm") == 0;
  const int frames = argc > 2 ? std::atoi(argv[2]) : 240;
  const int pairs = argc > 3 ? std::atoi(argv[3]) : 2;
  const int chunk = argc > 4 ? std::atoi(argv[4]) : 0;
  const int threads = argc > 5 ? std::atoi(argv[5]) : 0;
  std::string reason;
  const video::Module* module = video::LoadVideoModule(&reason);
  if (module == nullptr) {
    std::fprintf(stderr, "the video module does not load: %s\n", reason.c_str());
    return 1;
  }
  video::WriterSettings settings;
  settings.container = webm ? video::Container::kWebm : video::Container::kMp4;
  settings.width = argc > 7 ? std::atoi(argv[6]) : 1920;
  settings.height = argc > 7 ? std::atoi(argv[7]) : 1080;
  settings.rate = {24, 1};
  video::WriterSettings chunked = settings;
  chunked.chunkFrames = chunk;
  chunked.threads = threads;
  video::WriterSettings single = settings;
  single.chunkFrames = -1;  // one encoder, its threads its own choice

  const std::string folder =
      (std::filesystem::temp_directory_path() / "plx_bench_video_chunks").string();
  std::filesystem::create_directories(folder);
  const std::string extension = webm ? ".webm" : ".mp4";
  std::vector<double> work, ref, ratios;
  for (int p = 0; p < pairs; ++p) {
    const Run a = Encode(*module, chunked, frames, folder + "/chunked" + extension);
    const Run b = Encode(*module, single, frames, folder + "/single" + extension);
    std::printf(
        "pair %d: chunked %.0f ms %ju bytes (%.1f fps, %.1f cores), single %.0f ms %ju bytes "
        "(%.1f fps, %.1f cores)\n",
        p, a.ms, a.bytes, frames * 1000.0 / a.ms, a.cores, b.ms, b.bytes, frames * 1000.0 / b.ms,
        b.cores);
    std::fflush(stdout);
    work.push_back(a.ms);
    ref.push_back(b.ms);
    ratios.push_back(a.ms / b.ms);
  }
  std::filesystem::remove_all(folder);
  const std::string label = std::string("video_chunks_") + (webm ? "webm_" : "mp4_") +
                            std::to_string(settings.width) + "x" + std::to_string(settings.height);
  bench::PrintPairs(label.c_str(), bench::Summarise(work, ref, ratios), 0);
  return 0;
}
