// Frames in and frames out on FFmpeg's libraries, behind an interface of plain C++ so that
// nothing above this folder sees a type of theirs. The folder is built as a module that the
// renderer loads the first time it reads or writes a video (LoadVideoModule), so a still
// picture's run never loads FFmpeg.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace video {

// Frames a second as a fraction (30000/1001 for NTSC's 29.97).
struct Rate {
  int num = 24;
  int den = 1;
};

struct VideoInfo {
  int width = 0;
  int height = 0;
  Rate rate;
  int64_t frames = -1;  // the count the container declares, -1 when it does not
  bool hasAudio = false;
};

// One decoded frame: width x height pixels 0xAARRGGBB, row 0 at the top (the image
// layer's order), so that the renderer turns it into depth by the same grey rule as a still
// picture. A 16-bit grey source arrives as grey pixels narrowed by the 16-bit PNG's rule
// (nearest: (v * 255 + 32767) / 65535).
struct Frame {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> argb;
};

class Reader {
 public:
  virtual ~Reader() = default;
  virtual const VideoInfo& info() const = 0;
  enum Result { kFrame, kEnd, kFailed };
  // The next frame in presentation order. kFailed sets *reason ("damaged", "not enough
  // memory", a frame of another size: "frame size changed"); the reader is then done.
  virtual Result Next(Frame* frame, std::string* reason) = 0;
};

// Where an encoded file's bytes go: the renderer's unnamed output file, which takes the
// target's name only once the last frame is in. Both return 0 or an errno value.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual int Write(const void* data, size_t n) = 0;
  // As lseek; *position is the new offset.
  virtual int Seek(int64_t offset, int whence, int64_t* position) = 0;
};

// mp4: H.264, 4:2:0, so only an even width and height; webm: VP9, 4:2:0; mkv: FFV1,
// lossless; gif: exact in grey, one palette from the first frame in colour; apng: lossless.
enum class Container { kMp4, kWebm, kMkv, kGif, kApng };

struct WriterSettings {
  Container container = Container::kMkv;
  int width = 0;
  int height = 0;
  Rate rate;
  bool colour = false;  // false: every pixel written is grey (R = G = B)
  int quality = -1;     // the codec's constant-quality scale (x264's and VP9's crf); -1: default
  // Encoder threads in all; 0: the codec's choice for one encoder, all cores for chunks.
  int threads = 0;
  // The memory the encoders may hold, their frames waiting and their own state, in bytes;
  // 0: no limit. Fewer encoders at once when chunks would need more.
  uint64_t memoryBudget = 0;
  // Consecutive frames share most of their pixels (a still dot pattern): longer chunks,
  // as each chunk's key frame then costs far more than the frames after it.
  bool framesAlike = false;
  // mp4 and webm: frames per chunk, each chunk encoded on its own (from a key frame) beside
  // others; 0: the writer's choice (chunks on large pictures when the threads make several
  // encoders), -1: one encoder for the whole video.
  int chunkFrames = 0;
  // The frames the video will have, when known (-1 otherwise): with it the writer's own
  // chunks are short enough that every encoder has work soon after the start and the last
  // chunk, which finishes alone, is short.
  int64_t expectedFrames = -1;
  // A video whose audio is copied into the output (no re-encoding) where the container
  // takes its codec; empty: none. Audio the container cannot take is left out and said in
  // *warning of OpenWriter.
  std::string audioFrom;
};

class Writer {
 public:
  // A writer destroyed before Finish has given up: nothing more reaches the sink, whose
  // bytes are then no whole file.
  virtual ~Writer() = default;
  // Encodes one frame: width x height pixels 0x00RRGGBB, row 0 at the BOTTOM (the
  // renderer's picture layout), stride exactly the width. False with *reason.
  virtual bool Write(const uint32_t* pixels, std::string* reason) = 0;
  // Drains the encoder, writes the audio left and the trailer. False with *reason.
  virtual bool Finish(std::string* reason) = 0;
};

// What the module offers; its entry point returns the one table.
struct Module {
  // Opens a video file by its path (bytes, as on the command line; only local files: no
  // protocol is ever chosen by the name). False with *reason (strerror's text for a file
  // that cannot be opened, "not a video" for what FFmpeg cannot read).
  std::unique_ptr<Reader> (*openReader)(const std::string& path, std::string* reason);
  // A writer of `settings` into `sink`. Null with *reason; *warning may be set when it opens.
  std::unique_ptr<Writer> (*openWriter)(const WriterSettings& settings, Sink* sink,
                                        std::string* warning, std::string* reason);
  // What libavformat reads of a written file, for checks: the video's info and the codec
  // names of its streams ("h264", "aac"). False with *reason.
  bool (*probe)(const std::string& path, VideoInfo* info, std::vector<std::string>* codecs,
                std::string* reason);
};

// Loads the module once (beside the installed program, else where the build left it) and
// returns its table; null with *reason when it cannot be loaded. Safe from any thread.
const Module* LoadVideoModule(std::string* reason);

}  // namespace video
