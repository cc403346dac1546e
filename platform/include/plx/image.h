// The image layer's calls for pictures held in memory rather than named files: what a
// file's head says it will cost to decode, decoding from bytes, and encoding into bytes.
// The command-line renderer reads its inputs itself (pipes, any file name) and writes its
// outputs itself (unnamed files), so it hands the image layer bytes, not paths.
#pragma once

#include <cstdint>
#include <string>

#include "win32/gdiplus.h"

namespace plx {

// What decoding a picture will take, from its file's head.
struct ImageNeed {
  int width = 0;  // the declared size; 0 when the head does not say
  int height = 0;
  // The most memory the decode holds at once beyond the file's bytes: the reader's own
  // work memory and the ARGB picture it produces. An upper bound, for every format: a
  // decode that has this much to spare does not run out. When the head does not say the
  // size, the most that any file of its format within the size bound may take.
  uint64_t decodeBytes = 0;
};

// Looks at the first bytes of a file (`head`: any amount from its start, possibly all of
// it) of `fileBytes` bytes (UINT64_MAX when unknown, as for a pipe). Ok with *need filled
// when the format is known and the size within the bound; otherwise the failure that
// GdipCreateBitmapFromFile would give for the file from its head (UnknownImageFormat,
// ValueOverflow, InvalidParameter for a file too short to hold its picture, OutOfMemory;
// damage further in shows only when the file is decoded). The file road looks at the first
// 64 KiB: a shorter head of a longer file may leave the size unknown, and a head of a few
// bytes may not show the format. InvalidParameter for a null need.
Gdiplus::Status ImageNeeds(const std::string& head, uint64_t fileBytes, ImageNeed* need);

// Decodes a whole file's bytes (taken, not copied) into a new bitmap, exactly as
// GdipCreateBitmapFromFile decodes the file that holds them, with the same results and
// last errors (GdiplusNotInitialized before GdiplusStartup; InvalidParameter for a null
// output). Memory running short is OutOfMemory, never an exception. A large picture may be
// decoded on up to `threads` threads, this one among them.
Gdiplus::Status CreateBitmapFromBytes(std::string bytes, GpBitmap** bitmap, int threads = 1);

// Encodes the image as GdipSaveImageToFile would write it to a file, into *bytes, with the
// same results for the image and the encoder (InvalidParameter for a null output). On
// failure *bytes is left as it was. A large picture is encoded on up to `threads` threads,
// this one among them: the bytes then differ from one thread's, the picture they hold does
// not.
Gdiplus::Status SaveImageToBytes(GpImage* image, const CLSID* encoder,
                                 const Gdiplus::EncoderParameters* params, std::string* bytes,
                                 int threads = 1);

// A 16-bit greyscale PNG file of the w x h samples (row 0 at the top) in *bytes: each row
// filtered as suits it best, deflated at a thorough level. Needs no GdiplusStartup.
// InvalidParameter for a null pointer or a size below 1, ValueOverflow for a picture whose
// samples pass 2 GiB, OutOfMemory; on failure *bytes is left as it was.
Gdiplus::Status SaveGrey16PngToBytes(const uint16_t* topDown, int width, int height,
                                     std::string* bytes);

}  // namespace plx
