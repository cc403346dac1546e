// Shared pieces of the suites that read and write videos: a scratch folder per process and
// test, the module loaded from the build tree, videos made with the ffmpeg command or with
// the module's writer into a real file, and whole videos read back.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "test_dir.h"
#include "video.h"

namespace videotest {

// <temp>/plx_video_<pid>_<suite>_<test>, created empty, removed with what it holds.
struct ScratchFolder : testdir::ScratchFolder {
  ScratchFolder() : testdir::ScratchFolder("plx_video") {}
};

// The module's table; fails the test when it does not load.
inline const video::Module& Module() {
  std::string reason;
  const video::Module* module = video::LoadVideoModule(&reason);
  if (module == nullptr) {
    ADD_FAILURE() << "the video module does not load: " << reason;
    std::abort();
  }
  return *module;
}

// Runs the ffmpeg command with `arguments` (already quoted where needed); true on success.
inline bool Ffmpeg(const std::string& arguments) {
  const std::string command =
      "ffmpeg -hide_banner -nostdin -loglevel error -y " + arguments + " </dev/null";
  return std::system(command.c_str()) == 0;
}

// A shell word for `text`.
inline std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Output of a shell command (for ffprobe's counts).
inline std::string Output(const std::string& command) {
  std::string text;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
    pclose(pipe);
  }
  return text;
}

// A Sink on a real file.
class FileSink : public video::Sink {
 public:
  explicit FileSink(const std::string& path)
      : fd_(open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)) {}
  ~FileSink() override {
    if (fd_ >= 0) close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  int Write(const void* data, size_t n) override {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
      const ssize_t put = write(fd_, p, n);
      if (put < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      p += put;
      n -= static_cast<size_t>(put);
    }
    return 0;
  }
  int Seek(int64_t offset, int whence, int64_t* position) override {
    const off_t at = lseek(fd_, offset, whence);
    if (at < 0) return errno;
    *position = at;
    return 0;
  }

 private:
  int fd_;
};

// A FileSink that counts the bytes it takes.
class CountingSink : public FileSink {
 public:
  using FileSink::FileSink;
  int Write(const void* data, size_t n) override {
    bytes += n;
    return FileSink::Write(data, n);
  }
  size_t bytes = 0;
};

// Pictures as the renderer hands them to the writer: 0x00RRGGBB, row 0 at the bottom.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
  // The pixel at (x, y), y counted from the top: as a reader returns it (opaque).
  uint32_t TopDown(int x, int y) const {
    return 0xFF000000u | pixels[static_cast<size_t>(height - 1 - y) * width + x];
  }
};

// Random pixels; grey ones have R = G = B. With `colours` > 0 they come from one set of
// that many random colours (the same set whatever the seed), each of them in the picture. Black and
// white are always among them.
inline Picture RandomPicture(int width, int height, bool colour, unsigned seed, int colours = 0) {
  std::mt19937 random(seed);
  Picture picture{width, height, std::vector<uint32_t>(static_cast<size_t>(width) * height)};
  std::vector<uint32_t> set;
  std::mt19937 setRandom(static_cast<unsigned>(colours));
  for (int i = 0; i < colours; ++i) set.push_back(setRandom() & 0xFFFFFF);
  for (size_t i = 0; i < picture.pixels.size(); ++i) {
    uint32_t& p = picture.pixels[i];
    if (!set.empty()) {
      // Every colour of the set in every picture, at a place that changes with the seed.
      p = i < set.size() ? set[(i + seed) % set.size()] : set[random() % set.size()];
    } else if (colour) {
      p = random() & 0xFFFFFF;
    } else {
      p = (random() & 0xFF) * 0x010101u;
    }
  }
  picture.pixels[0] = 0;
  picture.pixels[1] = 0xFFFFFF;
  return picture;
}

// A smooth picture with a strong top-to-bottom and left-to-right change, for lossy codecs:
// an upside-down or mirrored frame is far from it.
inline Picture Gradient(int width, int height, bool colour, int frame) {
  Picture picture{width, height, std::vector<uint32_t>(static_cast<size_t>(width) * height)};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint32_t v = static_cast<uint32_t>((255 * y) / (height - 1));  // bright at the top
      const uint32_t u = std::min<uint32_t>(255, (200 * x) / (width - 1) + 4 * frame);
      picture.pixels[static_cast<size_t>(y) * width + x] =
          colour ? (v << 16 | u << 8 | (255 - v)) : v * 0x010101u;
    }
  }
  return picture;
}

// Writes `pictures` with `settings` into the file at `path`; the warning into *warning.
inline ::testing::AssertionResult WriteVideo(const std::string& path,
                                             const video::WriterSettings& settings,
                                             const std::vector<Picture>& pictures,
                                             std::string* warning = nullptr) {
  FileSink sink(path);
  if (!sink.ok()) return ::testing::AssertionFailure() << "cannot create " << path;
  std::string said, reason;
  std::unique_ptr<video::Writer> writer = Module().openWriter(settings, &sink, &said, &reason);
  if (warning != nullptr) *warning = said;
  if (!writer) return ::testing::AssertionFailure() << "openWriter: " << reason;
  for (const Picture& picture : pictures) {
    if (!writer->Write(picture.pixels.data(), &reason))
      return ::testing::AssertionFailure() << "Write: " << reason;
  }
  if (!writer->Finish(&reason)) return ::testing::AssertionFailure() << "Finish: " << reason;
  return ::testing::AssertionSuccess();
}

// A whole video read back.
struct ReadBack {
  bool opened = false;
  std::string openReason;
  video::VideoInfo info;
  std::vector<video::Frame> frames;
  video::Reader::Result end = video::Reader::kEnd;
  std::string reason;
};

inline ReadBack ReadVideo(const std::string& path, size_t limit = 100000) {
  ReadBack back;
  std::unique_ptr<video::Reader> reader = Module().openReader(path, &back.openReason);
  if (!reader) return back;
  back.opened = true;
  back.info = reader->info();
  for (;;) {
    video::Frame frame;
    const video::Reader::Result result = reader->Next(&frame, &back.reason);
    if (result != video::Reader::kFrame) {
      back.end = result;
      break;
    }
    back.frames.push_back(std::move(frame));
    if (back.frames.size() >= limit) break;
  }
  return back;
}

}  // namespace videotest
