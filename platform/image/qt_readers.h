// The contract between the image layer and its module of Qt image readers (BMP, JPEG, GIF,
// PBM/PGM/PPM). The module is loaded on the first file that needs it, so a program that
// reads only PNG and PAM never loads Qt. Both sides are built together; the table carries
// no versioning of its own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "win32/gdiplus.h"

namespace plx::image {

// A picture the module decoded: 0xAARRGGBB pixels, top row first, `stride` pixels apart, in
// memory that `holder` keeps until `release(holder)`.
struct QtPicture {
  int width = 0;
  int height = 0;
  uint32_t* rows = nullptr;
  ptrdiff_t stride = 0;
  void* holder = nullptr;
  void (*release)(void* holder) = nullptr;
};

struct QtReaders {
  // screen_header (decode.h) for a head that is neither PNG nor PAM.
  Gdiplus::Status (*screen)(const char* head, size_t size, uint64_t file_size, int64_t* area);
  // decode (decode.h) for a file that is neither PNG nor PAM; *error as DecodeResult's.
  Gdiplus::Status (*decode)(const char* bytes, size_t size, DWORD* error, QtPicture* out);
};

// The module's readers, or null when the module cannot be loaded. Loaded once per process
// (and tried again on the next call after a failure).
const QtReaders* qt_readers();

}  // namespace plx::image

// The module's one entry point, looked up by this name.
#define PLX_IMAGE_QT_ENTRY "plx_image_qt_readers"
extern "C" const plx::image::QtReaders* plx_image_qt_readers();
