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
  while (!ended_ && bytes_.size() < size) {
    // Regular files are read in one step of their size; streams in growing steps.
    size_t step = std::max<size_t>(bytes_.size(), 1 << 16);
    if (file_.KnownSize() >= 0) step = std::max<size_t>(step, (size_t)file_.KnownSize() + 1);
    step = std::min(step, size - bytes_.size());
    const size_t at = bytes_.size();
    bytes_.resize(at + step);
    size_t got = 0;
    const int err = file_.Read(&bytes_[at], step, &got);
    bytes_.resize(at + got);
    if (err != 0) {
      *reason = ReasonOf(err);
      return false;
    }
    if (got == 0) ended_ = true;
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
