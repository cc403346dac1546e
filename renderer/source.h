// An input's bytes, read by the renderer itself so that anything that opens is an input: a
// regular file, a FIFO, /dev/fd/N, standard input, a name that is not UTF-8. The head is
// read first, so that a job knows from it what the picture will cost before it reads the
// rest; nothing of an input is ever written to a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "options.h"
#include "plx/system.h"

namespace render {

// The largest input read: the image layer's own file limit.
constexpr size_t kMaxInputBytes = size_t{512} << 20;
// Enough for every header that declares its picture's size near the start.
constexpr size_t kHeadBytes = 64 * 1024;

class InputBytes {
 public:
  // Opens a file or standard input and reads up to kHeadBytes of it. False with the reason
  // (strerror's text, "is a folder", "standard input is empty").
  bool Open(const InputSpec& input, std::string* reason);
  const std::string& head() const { return bytes_; }
  // The whole size when it is known before reading (a regular file), else UINT64_MAX.
  uint64_t KnownSize() const;
  // Reads the rest and hands over every byte. Fails as soon as the input passes
  // kMaxInputBytes, keeping nothing of it.
  bool TakeAll(std::string* all, std::string* reason);

 private:
  bool ReadUpTo(size_t size, std::string* reason);
  plx::InputFile file_;
  std::string bytes_;
  bool ended_ = false;
};

// The reason shown for an errno value: strerror's text.
std::string ReasonOf(int err);

}  // namespace render
