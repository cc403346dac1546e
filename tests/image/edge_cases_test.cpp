// PNG files at the edges of the decoder's choices: interlaced pictures so narrow that their
// passes hold as many bytes as plain rows would, sides exactly at the bound, and a 16-bit
// stream that ends before its last row.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

#include "fixture.h"

namespace image_test {
namespace {

// A grey picture whose rows all differ, so that rows taken in pass order show.
PngLayout grey(uint32_t w, uint32_t h, int depth, bool interlaced) {
  PngLayout s;
  s.width = w;
  s.height = h;
  s.color = kGrey;
  s.bit_depth = depth;
  s.interlaced = interlaced;
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t g = (y * 19 + x * 101 + 5) & 255;
      // At 16 bits, g * 257 plus a little reads as g whether a reader rounds or truncates.
      s.samples.push_back(static_cast<uint16_t>(depth == 16 ? g * 257 + (x + y) % 100 : g));
    }
  }
  return s;
}

uint32_t grey_argb(const PngLayout& s, size_t i) {
  const uint32_t g = s.bit_depth == 16 ? s.samples[i] / 257 : s.samples[i];
  return 0xFF000000u | g * 0x010101u;
}

// A 1-bit palette picture of black and white stripes a column wide (read by libspng).
PngLayout stripes(uint32_t w, uint32_t h) {
  PngLayout s;
  s.width = w;
  s.height = h;
  s.color = kPalette;
  s.bit_depth = 1;
  s.palette = {0xFF000000u, 0xFFFFFFFFu};
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) s.samples.push_back(static_cast<uint16_t>((x + y) & 1));
  }
  return s;
}

uint32_t crc32_of(const std::string& bytes) {
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
  }
  return c ^ 0xFFFFFFFFu;
}

std::string be32_bytes(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}

// A 16-bit grey file whose IHDR says `height` rows while its deflate stream, whole and
// sound, holds one row less and is followed in its IDAT chunk by `trailing` zero bytes.
std::string png_16bit_stream_a_row_short(uint32_t width, uint32_t height, size_t trailing) {
  const std::string shorter = png_bytes(grey(width, height - 1, 16, false));
  // After the signature and the IHDR comes the one IDAT chunk: length, type, data, CRC.
  const size_t at = 8 + 25;
  const uint32_t len = (uint8_t(shorter[at]) << 24) | (uint8_t(shorter[at + 1]) << 16) |
                       (uint8_t(shorter[at + 2]) << 8) | uint8_t(shorter[at + 3]);
  const std::string body = "IDAT" + shorter.substr(at + 8, len) + std::string(trailing, '\0');
  return png_header_of(width, height, 16, kGrey, false) +
         be32_bytes(static_cast<uint32_t>(body.size() - 4)) + body + be32_bytes(crc32_of(body)) +
         shorter.substr(at + 12 + len);
}

struct EdgeCase {
  const char* name;
  PngLayout (*make)();
};

// With one or two columns, the passes of an interlaced file hold exactly (or nearly) the
// bytes of plain rows: the decoder must still read them as passes. The sides of 65,536 are
// the largest the bound allows, on both roads.
const EdgeCase kEdgeCases[] = {
    {"interlaced_1_wide", [] { return grey(1, 13, 8, true); }},
    {"interlaced_2_wide", [] { return grey(2, 13, 8, true); }},
    {"interlaced_1_wide_16bit", [] { return grey(1, 13, 16, true); }},
    {"interlaced_2_wide_16bit", [] { return grey(2, 13, 16, true); }},
    {"side_65536_wide", [] { return grey(65536, 1, 8, false); }},
    {"side_65536_high", [] { return grey(1, 65536, 8, false); }},
    {"side_65536_wide_palette", [] { return stripes(65536, 1); }},
};

class ImageEdgeCases : public ImageTest, public ::testing::WithParamInterface<EdgeCase> {};

TEST_P(ImageEdgeCases, GivesEveryPixel) {
  const PngLayout s = GetParam().make();
  const Loaded got = load_all(dir_.write(std::string(GetParam().name) + ".png", png_bytes(s)));
  ASSERT_EQ(got.status, Gdiplus::Ok);
  ASSERT_EQ(got.width, s.width);
  ASSERT_EQ(got.height, s.height);
  int mismatches = 0;
  for (size_t i = 0; i < got.pixels.size() && mismatches < 5; ++i) {
    const uint32_t want = s.color == kPalette ? s.palette[s.samples[i]] : grey_argb(s, i);
    if (got.pixels[i] != want) {
      ++mismatches;
      ADD_FAILURE() << "pixel (" << i % s.width << ", " << i / s.width << "): want 0x" << std::hex
                    << want << " got 0x" << got.pixels[i];
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Image, ImageEdgeCases, ::testing::ValuesIn(kEdgeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// One more than the bound's side is refused as beyond it, on both roads.
TEST_F(ImageTest, ASideOf65537IsBeyondTheBound) {
  const PngLayout cases[] = {grey(65537, 1, 8, false), grey(1, 65537, 8, false), stripes(65537, 1)};
  for (const PngLayout& s : cases) {
    SCOPED_TRACE(std::to_string(s.width) + " x " + std::to_string(s.height));
    const Loaded got = load_all(dir_.write("beyond.png", png_bytes(s)));
    EXPECT_EQ(got.status, Gdiplus::ValueOverflow);
    EXPECT_EQ(got.error, DWORD{ERROR_NOT_SUPPORTED});
  }
}

// A 16-bit file whose deflate stream is whole but ends a row early, at its chunk's end or
// before more bytes of the chunk: refused, and at once (a reader that waited for the missing
// row would spin for ever). The load runs on a thread of its own, so that a load that never
// returns fails the test instead of hanging it.
TEST_F(ImageTest, A16BitStreamThatEndsARowEarlyIsRefusedAtOnce) {
  for (uint32_t width : {1u, 7u}) {
    for (size_t trailing : {size_t{0}, size_t{1}, size_t{64}}) {
      SCOPED_TRACE(std::to_string(width) + " wide, " + std::to_string(trailing) + " bytes after");
      const std::filesystem::path path =
          dir_.write("early_end.png", png_16bit_stream_a_row_short(width, 5, trailing));
      std::packaged_task<Loaded()> task([path] { return load_all(path); });
      std::future<Loaded> result = task.get_future();
      std::thread(std::move(task)).detach();
      if (result.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        // The load still runs and cannot be stopped: the process ends with the failure.
        std::fprintf(stderr, "a 16-bit stream that ends early was not refused within 20 s\n");
        std::fflush(stderr);
        std::_Exit(1);
      }
      const Loaded got = result.get();
      EXPECT_NE(got.status, Gdiplus::Ok);
      EXPECT_NE(got.status, Gdiplus::OutOfMemory);
    }
  }
}

}  // namespace
}  // namespace image_test
