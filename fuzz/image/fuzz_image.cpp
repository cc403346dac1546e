// Feeds arbitrary bytes to the image reader as a file's contents, first as the head that
// screens a file and then whole, and checks the result's contract: a failure carries no
// picture; a picture is within the size bound and every corner can be read.
#include <QtGlobal>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "image/decode.h"

namespace {

// Pictures declared larger than this are screened but not decoded: a decode at the bound
// takes seconds under the sanitizers and teaches the fuzzer nothing that a small one does not.
constexpr int64_t kFuzzArea = int64_t{1} << 22;

}  // namespace

// The readers' warnings about damaged files (one or more a run) would fill the log and
// slow every run down.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace plx::image;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  int64_t area = -1;
  const Gdiplus::Status screened = screen_header(bytes.substr(0, 64 * 1024), size, &area);
  if (screened != Gdiplus::Ok && screened != Gdiplus::UnknownImageFormat &&
      screened != Gdiplus::ValueOverflow && screened != Gdiplus::InvalidParameter) {
    std::abort();
  }
  // As the loader does: a file that its head condemns is not decoded.
  if (screened != Gdiplus::Ok || area > kFuzzArea) return 0;
  const DecodeResult r = decode(bytes);
  if ((r.status == Gdiplus::Ok) != (r.image != nullptr)) std::abort();
  if (r.status == Gdiplus::OutOfMemory) std::abort();  // nothing here is large enough
  if (r.image) {
    const int w = r.image->width(), h = r.image->height();
    if (!size_acceptable(w, h)) std::abort();
    volatile uint32_t sink = r.image->pixel(0, 0) ^ r.image->pixel(w - 1, 0) ^
                             r.image->pixel(0, h - 1) ^ r.image->pixel(w - 1, h - 1);
    (void)sink;
  }
  return 0;
}
