#include "source.h"

#include <algorithm>
#include <new>

namespace render {

std::string ReasonOf(int err) {
  return plx::ErrorText(err);
}

namespace {

std::string LimitText() {
  return "larger than the reader's limit of " + std::to_string(kMaxInputBytes >> 20) + " MiB";
}

}  // namespace

bool InputBytes::Open(const InputSpec& input, std::string* reason) {
  if (input.kind == InputSpec::kStdin) {
    file_.OpenStandardInput();
  } else {
    const int err = file_.Open(input.path);
    if (err != 0) {
      *reason = ReasonOf(err);
      return false;
    }
    if (file_.KnownSize() > (int64_t)kMaxInputBytes) {
      *reason = LimitText();
      return false;
    }
  }
  if (!ReadUpTo(kHeadBytes, reason)) return false;
  if (bytes_.empty()) {
    *reason = input.kind == InputSpec::kStdin ? "standard input is empty" : "an empty file";
    return false;
  }
  return true;
}

uint64_t InputBytes::KnownSize() const {
  const int64_t size = file_.KnownSize();
  return size < 0 ? UINT64_MAX : (uint64_t)size;
}

bool InputBytes::ReadUpTo(size_t size, std::string* reason) {
  if (file_.KnownSize() >= 0) {
    // A regular file is read in place: one buffer of its size (and a byte more, to see a
    // file that grew), filled until it is or the file ends.
    const size_t want = std::min(size, (size_t)file_.KnownSize() + 1);
    size_t at = bytes_.size();
    if (want > at) bytes_.resize(want);
    while (!ended_ && at < want) {
      size_t got = 0;
      const int err = file_.Read(&bytes_[at], want - at, &got);
      if (err != 0) {
        bytes_.resize(at);
        *reason = ReasonOf(err);
        return false;
      }
      if (got == 0) ended_ = true;
      at += got;
    }
    bytes_.resize(at);
    return true;
  }
  // A stream comes in pieces of a pipe's size: each is appended, so the bytes held grow
  // by doubling, not by a copy per piece.
  std::string piece(std::min<size_t>(size, 1 << 20), '\0');
  while (!ended_ && bytes_.size() < size) {
    size_t got = 0;
    const int err = file_.Read(&piece[0], std::min(piece.size(), size - bytes_.size()), &got);
    if (err != 0) {
      *reason = ReasonOf(err);
      return false;
    }
    if (got == 0) ended_ = true;
    bytes_.append(piece, 0, got);
  }
  return true;
}

bool InputBytes::TakeAll(std::string* all, std::string* reason) {
  // One byte past the limit tells an input at the limit from one beyond it.
  if (!ReadUpTo(kMaxInputBytes + 1, reason)) {
    bytes_ = std::string();
    return false;
  }
  file_.Close();
  if (bytes_.size() > kMaxInputBytes) {
    bytes_ = std::string();
    *reason = LimitText();
    return false;
  }
  *all = std::move(bytes_);
  bytes_ = std::string();
  return true;
}

}  // namespace render
