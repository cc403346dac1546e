/*
 * Builds PNG files in memory from raw rows and takes them apart again. The two writers fill rows
 * from Bowl, each led by a filter byte of 0, and hand them to Png, which deflates them into a
 * single IDAT chunk. Unfiltered goes the other way: it joins the IDAT data, inflates it and undoes
 * the row filters, which gives rows in the layout Png takes.
 */
#include "pngs.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <vector>

namespace cli {

namespace {

// Most significant byte first, as PNG stores its integers: 258 becomes 0, 0, 1, 2.
void Put32(std::string& s, uint32_t v) {
  for (int k = 24; k >= 0; k -= 8) s += (char)(v >> k);
}
// Each byte passes through uint8_t because a signed char of 0x80 or more would otherwise spread
// its sign over the higher bits. The caller sees to it that four bytes are there.
uint32_t Get32(const std::string& s, size_t at) {
  return (uint32_t)(uint8_t)s[at] << 24 | (uint32_t)(uint8_t)s[at + 1] << 16 |
         (uint32_t)(uint8_t)s[at + 2] << 8 | (uint8_t)s[at + 3];
}

// The checksum covers the type and the data but not the length, hence the separate body.
void Chunk(std::string& png, const char* type, const std::string& data) {
  Put32(png, (uint32_t)data.size());
  std::string body = std::string(type, 4) + data;
  png += body;
  Put32(png, (uint32_t)crc32(0, (const Bytef*)body.data(), (uInt)body.size()));
}

// The bowl's depth at (x, y): 0 at its centre, 255 at its rim and beyond.
struct Bowl {
  Bowl(int w, int h, int variant)
      : cx(w * (0.5 + 0.1 * std::sin(variant))),
        cy(h * (0.5 + 0.1 * std::cos(variant))),
        r(0.45 * w * (1 + 0.2 * std::sin(variant * 0.7))) {}
  // With w = h = 1000 and variant 0 the centre is (500, 600) and r is 450, so (725, 600) has d =
  // 0.5 and a depth of 63.
  int operator()(int x, int y) const {
    const double d = std::hypot(x - cx, y - cy) / r;
    return d >= 1 ? 255 : (int)(255 * d * d);
  }
  double cx, cy, r;
};

}  // namespace

std::string Png(int w, int h, int colourType, const std::string& raw, int level) {
  // compress2 takes the room available in size and leaves the length written there, so z is cut to
  // it afterwards.
  uLongf size = compressBound((uLong)raw.size());
  std::string z(size, '\0');
  compress2((Bytef*)&z[0], &size, (const Bytef*)raw.data(), (uLong)raw.size(), level);
  z.resize(size);
  std::string png = "\x89PNG\r\n\x1a\n";
  std::string ihdr;
  Put32(ihdr, (uint32_t)w);
  Put32(ihdr, (uint32_t)h);
  ihdr += (char)8;
  ihdr += (char)colourType;
  // Compression method, filter method and interlace, all zero; they bring IHDR to its 13 bytes.
  ihdr += std::string(3, '\0');
  Chunk(png, "IHDR", ihdr);
  Chunk(png, "IDAT", z);
  Chunk(png, "IEND", "");
  return png;
}

void WriteGreyBowl(const std::string& path, int w, int h, int variant) {
  const Bowl bowl(w, h, variant);
  std::string raw;
  raw.reserve((size_t)h * (w + 1));
  for (int y = 0; y < h; ++y) {
    raw += '\0';
    for (int x = 0; x < w; ++x) raw += (char)bowl(x, y);
  }
  std::ofstream(path, std::ios::binary) << Png(w, h, 0, raw, 6);
}

void WriteColourBowl(const std::string& path, int w, int h) {
  const Bowl bowl(w, h, 0);
  std::string raw((size_t)h * (1 + (size_t)w * 4), '\0');
  size_t at = 0;
  for (int y = 0; y < h; ++y) {
    raw[at++] = 0;
    for (int x = 0; x < w; ++x) {
      // Red and blue lean apart across the picture; green keeps the grey the bowl's.
      const int g = bowl(x, y), tilt = (x - w / 2) * 32 / w;
      // At w = 8192 the tilt runs from -16 to 15, so a rim value of 255 could reach 271 without
      // the clamp and wrap to a dark byte.
      raw[at++] = (char)std::min(255, std::max(0, g + tilt));
      raw[at++] = (char)g;
      raw[at++] = (char)std::min(255, std::max(0, g - tilt));
      raw[at++] = (char)255;
    }
  }
  // The fastest level: the file is made once per run, and at 8192 x 8192 a thorough level
  // would cost more than the benchmark's own runs.
  std::ofstream(path, std::ios::binary) << Png(w, h, 6, raw, 1);
}

bool Unfiltered(const std::string& png, int* w, int* h, int* colourType, std::string* raw) {
  // 33 bytes are the signature (8) and a whole IHDR chunk (25), enough for the fixed offsets read
  // from a leading IHDR.
  if (png.size() < 33 || png.compare(1, 3, "PNG") != 0) return false;
  std::string idat;
  for (size_t at = 8; at + 8 <= png.size();) {
    const uint32_t len = Get32(png, at);
    const std::string type = png.substr(at + 4, 4);
    if (type == "IHDR") {
      *w = (int)Get32(png, at + 8);
      *h = (int)Get32(png, at + 12);
      if (png[at + 16] != 8 || png[at + 20] != 0) return false;
      *colourType = (uint8_t)png[at + 17];
    } else if (type == "IDAT") {
      idat += png.substr(at + 8, len);
    }
    // Length, type and checksum take four bytes each around the data.
    at += 12 + len;
  }
  const int bpp = *colourType == 0 ? 1 : *colourType == 2 ? 3 : *colourType == 6 ? 4 : 0;
  if (bpp == 0) return false;
  const size_t stride = (size_t)*w * bpp;
  std::string in((size_t)*h * (stride + 1), '\0');
  uLongf size = (uLongf)in.size();
  if (uncompress((Bytef*)&in[0], &size, (const Bytef*)idat.data(), (uLong)idat.size()) != Z_OK ||
      size != in.size())
    return false;
  // The row above the first counts as zeros, as the filters require.
  std::vector<uint8_t> prev(stride, 0), cur(stride);
  raw->clear();
  for (int y = 0; y < *h; ++y) {
    const uint8_t* f = (const uint8_t*)in.data() + (size_t)y * (stride + 1);
    for (size_t i = 0; i < stride; ++i) {
      // Left, above and above-left neighbours, taken from bytes already restored; those off the
      // left edge are 0.
      const int a = i >= (size_t)bpp ? cur[i - bpp] : 0, b = prev[i],
                c = i >= (size_t)bpp ? prev[i - bpp] : 0;
      int v = f[1 + i];
      switch (f[0]) {
        case 1:
          v += a;
          break;
        case 2:
          v += b;
          break;
        case 3:
          v += (a + b) / 2;
          break;
        case 4: {
          // The Paeth choice, with ties going to a, then b: a = 10, b = 20, c = 15 give p = 15 and
          // distances 5, 5, 0, so c is added.
          const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
          v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
          break;
        }
      }
      // The sum wraps modulo 256, as the filter did: 200 + 100 is stored as 44.
      cur[i] = (uint8_t)v;
    }
    *raw += '\0';
    raw->append((const char*)cur.data(), stride);
    prev = cur;
  }
  return true;
}

}  // namespace cli
