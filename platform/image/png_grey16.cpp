// 16-bit greyscale PNG files, for depth that keeps every bit its source drew: each row
// filtered by whichever of PNG's five filters leaves the smallest residues, then deflated.
#include <libdeflate.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "plx/image.h"

namespace plx {

namespace {

constexpr int kLevel = 6;
constexpr size_t kSample = 2;  // bytes a pixel

// Writes the most significant byte first whatever the host's order, as PNG wants for lengths,
// dimensions and CRCs: 13 becomes 0, 0, 0, 13.
void Put32(uint8_t* p, uint32_t v) {
  p[0] = (uint8_t)(v >> 24);
  p[1] = (uint8_t)(v >> 16);
  p[2] = (uint8_t)(v >> 8);
  p[3] = (uint8_t)v;
}

// Picks the neighbour nearest to a + b - c. Ties go to a, then b, then c, an order the decoder
// repeats, so it must not change. With a = 10, b = 20, c = 15 the estimate is 15 and c wins at
// distance 0.
int Paeth(int a, int b, int c) {
  const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// One row's bytes filtered by `type` (0 none, 1 sub, 2 up, 3 average, 4 Paeth) into `out`.
void Filter(int type, const uint8_t* row, const uint8_t* above, size_t n, uint8_t* out) {
  for (size_t i = 0; i < n; ++i) {
    // Neighbours are kSample bytes back, so a high byte is predicted from a high byte and a low
    // from a low; those outside the picture count as 0.
    const int a = i >= kSample ? row[i - kSample] : 0;
    const int b = above != nullptr ? above[i] : 0;
    const int c = i >= kSample && above != nullptr ? above[i - kSample] : 0;
    int predicted = 0;
    switch (type) {
      case 1:
        predicted = a;
        break;
      case 2:
        predicted = b;
        break;
      case 3:
        predicted = (a + b) / 2;
        break;
      case 4:
        predicted = Paeth(a, b, c);
        break;
      default:
        break;
    }
    // The difference wraps modulo 256 and the decoder's addition wraps back: 3 less a predicted 5
    // is stored as 254, which Cost counts as 2.
    out[i] = (uint8_t)(row[i] - predicted);
  }
}

// The residues' sum as signed bytes: the usual measure of which filter deflates best.
uint64_t Cost(const uint8_t* bytes, size_t n) {
  uint64_t sum = 0;
  for (size_t i = 0; i < n; ++i) sum += (uint64_t)std::abs((int)(int8_t)bytes[i]);
  return sum;
}

struct CompressorFree {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

}  // namespace

Gdiplus::Status SaveGrey16PngToBytes(const uint16_t* topDown, int width, int height,
                                     std::string* bytes) {
  if (topDown == nullptr || bytes == nullptr || width <= 0 || height <= 0)
    return Gdiplus::InvalidParameter;
  const size_t line = (size_t)width * kSample;
  // The product can't wrap, as line is below 2^32 and height below 2^31.
  if ((uint64_t)line * (uint64_t)height > (uint64_t{1} << 31)) return Gdiplus::ValueOverflow;
  try {
    std::vector<uint8_t> raw((line + 1) * (size_t)height);
    std::vector<uint8_t> here(line), prior(line), trial(line);
    for (int y = 0; y < height; ++y) {
      const uint16_t* samples = topDown + (size_t)y * (size_t)width;
      for (int x = 0; x < width; ++x) {
        here[2 * (size_t)x] = (uint8_t)(samples[x] >> 8);
        here[2 * (size_t)x + 1] = (uint8_t)samples[x];
      }
      uint8_t* out = &raw[(size_t)y * (line + 1)];
      // Starting at the maximum means filter 0 is taken first, so out is filled for each row; the
      // strict comparison leaves ties with the lower type.
      uint64_t best = UINT64_MAX;
      for (int type = 0; type < 5; ++type) {
        Filter(type, here.data(), y > 0 ? prior.data() : nullptr, line, trial.data());
        const uint64_t cost = Cost(trial.data(), line);
        if (cost < best) {
          best = cost;
          out[0] = (uint8_t)type;
          std::memcpy(out + 1, trial.data(), line);
        }
      }
      // Filters predict from the unfiltered row above, so this row is kept as prior.
      here.swap(prior);
    }
    std::unique_ptr<libdeflate_compressor, CompressorFree> compressor(
        libdeflate_alloc_compressor(kLevel));
    if (!compressor) return Gdiplus::OutOfMemory;
    const size_t bound = libdeflate_zlib_compress_bound(compressor.get(), raw.size());
    // Signature, IHDR, the IDAT chunk's head, its data, its CRC, IEND.
    const size_t head = 8 + 25 + 8, tail = 4 + 12;
    std::string file(head + bound + tail, '\0');
    uint8_t* p = reinterpret_cast<uint8_t*>(&file[0]);
    std::memcpy(p, "\x89PNG\r\n\x1a\n", 8);
    Put32(p + 8, 13);
    std::memcpy(p + 12, "IHDR", 4);
    Put32(p + 16, (uint32_t)width);
    Put32(p + 20, (uint32_t)height);
    p[24] = 16;  // bits a sample
    p[25] = 0;   // greyscale
    p[26] = p[27] = p[28] = 0;
    // A chunk's CRC covers its type and data but not its length: 4 + 13 bytes here.
    Put32(p + 29, (uint32_t)libdeflate_crc32(0, p + 12, 17));
    uint8_t* idat = p + 33;
    // Deflated straight into place, with 8 bytes left before it for the type and the length, which
    // is known only afterwards.
    const size_t packed =
        libdeflate_zlib_compress(compressor.get(), raw.data(), raw.size(), idat + 8, bound);
    if (packed == 0 || packed > 0x7FFFFFFFu) return Gdiplus::ValueOverflow;
    Put32(idat, (uint32_t)packed);
    std::memcpy(idat + 4, "IDAT", 4);
    Put32(idat + 8 + packed, (uint32_t)libdeflate_crc32(0, idat + 4, 4 + packed));
    uint8_t* end = idat + 12 + packed;
    Put32(end, 0);
    std::memcpy(end + 4, "IEND", 4);
    Put32(end + 8, (uint32_t)libdeflate_crc32(0, end + 4, 4));
    file.resize((size_t)(end + 12 - p));
    // The caller's string changes only here, so a failed call leaves it as it was.
    bytes->swap(file);
  } catch (const std::bad_alloc&) {
    return Gdiplus::OutOfMemory;
  }
  return Gdiplus::Ok;
}

}  // namespace plx
