// Large greyscale and RGB PNGs decoded on several threads: the rows unfiltered in place and
// widened in bands give the pixels that one thread gives, for every filter, a colour key,
// and pictures of one row or one column; a bad filter is damage on any number of threads.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "corpus.h"
#include "image/decode.h"

namespace image_test {
namespace {

struct Case {
  const char* name;
  PngColor color;
  uint32_t width, height;
  std::vector<int> filters;
  std::vector<uint16_t> colour_key;
};

const Case kCases[] = {
    {"grey_every_filter", kGrey, 1201, 1203, {0, 1, 2, 3, 4}, {}},
    {"grey_colour_key", kGrey, 1300, 1100, {4, 2, 0}, {77}},
    // RGB rows leave a quarter of the picture before them: 4M pixels for two bands.
    {"rgb_every_filter_and_key", kRgb, 2100, 2000, {4, 3, 1, 2, 0}, {10, 20, 30}},
    {"one_row", kGrey, 65536, 1, {1}, {}},
    {"one_column", kGrey, 1, 65536, {2, 4}, {}},
};

// Samples that every filter turns into other bytes, with runs of the colour key among them.
PngLayout layout_of(const Case& c) {
  PngLayout s;
  s.width = c.width;
  s.height = c.height;
  s.color = c.color;
  s.filters = c.filters;
  s.colour_key = c.colour_key;
  const int channels = png_channels(c.color);
  s.samples.resize(static_cast<size_t>(c.width) * c.height * channels);
  for (size_t i = 0; i < s.samples.size(); ++i) {
    const size_t pixel = i / channels;
    const bool keyed = !c.colour_key.empty() && pixel % 97 < 5;
    s.samples[i] = keyed ? c.colour_key[i % channels]
                         : static_cast<uint16_t>((pixel % c.width) * 3 + (pixel / c.width) * 7 +
                                                 ((i * 2654435761u) >> 29)) &
                               0xFF;
  }
  return s;
}

// The ARGB pixels the samples stand for.
std::vector<uint32_t> argb_of(const PngLayout& s) {
  const int channels = png_channels(s.color);
  std::vector<uint32_t> px(static_cast<size_t>(s.width) * s.height);
  for (size_t p = 0; p < px.size(); ++p) {
    const uint16_t* v = &s.samples[p * channels];
    const uint32_t r = v[0], g = channels == 3 ? v[1] : v[0], b = channels == 3 ? v[2] : v[0];
    bool clear = !s.colour_key.empty();
    for (int k = 0; k < channels && clear; ++k) clear = v[k] == s.colour_key[k];
    px[p] = (clear ? 0u : 0xFF000000u) | r << 16 | g << 8 | b;
  }
  return px;
}

std::vector<uint32_t> pixels_of(const plx::image::DecodedImage& image) {
  std::vector<uint32_t> px(static_cast<size_t>(image.width()) * image.height());
  for (int y = 0; y < image.height(); ++y) {
    std::memcpy(&px[static_cast<size_t>(y) * image.width()],
                image.rows() + static_cast<ptrdiff_t>(y) * image.stride(),
                static_cast<size_t>(image.width()) * 4);
  }
  return px;
}

class ThreadedDecode : public ::testing::TestWithParam<Case> {};

TEST_P(ThreadedDecode, SamePixelsAsOneThread) {
  const PngLayout layout = layout_of(GetParam());
  const std::string bytes = png_bytes(layout);
  const std::vector<uint32_t> want = argb_of(layout);
  for (int threads : {1, 3, 16}) {
    const plx::image::DecodeResult got = plx::image::decode(bytes, threads);
    ASSERT_EQ(got.status, Gdiplus::Ok) << threads << " threads";
    EXPECT_TRUE(pixels_of(*got.image) == want) << threads << " threads";
  }
  // A filter type that does not exist, in the last row or the first, is damage.
  for (uint32_t row : {layout.height - 1, 0u}) {
    PngLayout bad = layout;
    bad.filters.assign(layout.height, 0);
    for (uint32_t y = 0; y < layout.height; ++y)
      bad.filters[y] = layout.filters[y % layout.filters.size()];
    bad.filters[row] = 5;
    const std::string damaged = png_bytes(bad);
    for (int threads : {1, 16}) {
      EXPECT_EQ(plx::image::decode(damaged, threads).status, Gdiplus::InvalidParameter)
          << "row " << row << ", " << threads << " threads";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Image, ThreadedDecode, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace image_test
