// Image files built byte by byte for the decoder tests, so that each test knows exactly
// which pixels a file holds (and can damage the file in a chosen place).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace image_test {

// ---- PNG -------------------------------------------------------------------------------

enum PngColor { kGrey = 0, kRgb = 2, kPalette = 3, kGreyAlpha = 4, kRgba = 6 };

struct PngLayout {
  uint32_t width = 1;
  uint32_t height = 1;
  PngColor color = kRgb;
  int bit_depth = 8;
  bool interlaced = false;
  // width * height * channels samples, top row first, each within the bit depth.
  std::vector<uint16_t> samples;
  // For kPalette: entries 0xAARRGGBB (alpha below 255 adds a tRNS chunk).
  std::vector<uint32_t> palette;
  // Filter types (0 none, 1 sub, 2 up, 3 average, 4 Paeth) of the rows in turn, when not
  // interlaced; empty: none for every row.
  std::vector<int> filters;
  // The zlib stream cut into IDAT chunks of this many bytes (0: one chunk).
  size_t idat_size = 0;
  // For kGrey and kRgb: the clear colour of a tRNS chunk (1 or 3 samples), none if empty.
  std::vector<uint16_t> colour_key;
};

// Only the signature and an IHDR of the given size and kind, with a correct CRC.
std::string png_header_of(uint32_t width, uint32_t height, int bit_depth, PngColor color,
                          bool interlaced);

int png_channels(PngColor color);
// A complete PNG file (deflate in stored blocks, so that its size is predictable).
std::string png_bytes(const PngLayout& layout);
// Only the signature and an IHDR of the given size, with a correct CRC.
std::string png_header_only(uint32_t width, uint32_t height);

// ---- GIF -------------------------------------------------------------------------------

struct GifFrame {
  uint16_t left = 0, top = 0, width = 1, height = 1;
  std::vector<uint8_t> indices;  // width * height palette indices, top row first
  int transparent = -1;          // palette index shown as transparent, -1 for none
  bool interlaced = false;
  uint16_t delay_cs = 10;
};

// A GIF89a file with one global palette (0x00RRGGBB entries; padded to a power of two).
std::string gif_bytes(uint16_t screen_width, uint16_t screen_height,
                      const std::vector<uint32_t>& palette, const std::vector<GifFrame>& frames);

// ---- BMP -------------------------------------------------------------------------------

// An uncompressed 24-bit BMP of `pixels` (0x00RRGGBB, top row first); height is stored
// negated (rows top-down) when top_down is set.
std::string bmp24_bytes(int width, int height, const std::vector<uint32_t>& pixels,
                        bool top_down = false);
// A 24-bit BMP header declaring the given size, with no pixel data.
std::string bmp_header_only(int32_t width, int32_t height);

// ---- Files -------------------------------------------------------------------------------

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  // Writes `bytes` to a file `name` in the folder and returns its path.
  std::filesystem::path write(const std::string& name, const std::string& bytes) const;

 private:
  std::filesystem::path path_;
};

// The wide form of a path whose bytes are UTF-8.
std::wstring wide(const std::filesystem::path& path);

}  // namespace image_test
