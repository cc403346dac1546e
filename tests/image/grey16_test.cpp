// 16-bit greyscale PNG files read back by Qt's reader (libpng): every sample as written,
// whatever mix of filters the rows took, and the failures the call promises.
#include <gtest/gtest.h>

#include <QImage>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "plx/image.h"

namespace {

std::vector<uint16_t> ReadGrey16(const std::string& png, int* w, int* h) {
  QImage image;
  EXPECT_TRUE(
      image.loadFromData(reinterpret_cast<const uchar*>(png.data()), (int)png.size(), "PNG"));
  EXPECT_EQ(image.format(), QImage::Format_Grayscale16);
  *w = image.width();
  *h = image.height();
  std::vector<uint16_t> samples;
  for (int y = 0; y < image.height(); ++y) {
    const uint16_t* row = reinterpret_cast<const uint16_t*>(image.constScanLine(y));
    samples.insert(samples.end(), row, row + image.width());
  }
  return samples;
}

TEST(Grey16Png, EverySampleReadsBackAsWritten) {
  // Smooth ramps (which Sub, Up, Average and Paeth suit), noise (which none does) and
  // steps, in rows of their own and across each other; sizes down to one pixel.
  std::mt19937 rng(5);
  const struct { int w, h; } sizes[] = {{1, 1}, {3, 2}, {257, 190}, {64, 1}, {1, 64}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(testing::Message() << size.w << "x" << size.h);
    std::vector<uint16_t> samples((size_t)size.w * size.h);
    for (int y = 0; y < size.h; ++y) {
      for (int x = 0; x < size.w; ++x) {
        uint16_t v = 0;
        switch ((y / 7) % 4) {
          case 0:
            v = (uint16_t)(x * 251 + y * 37);
            break;
          case 1:
            v = (uint16_t)rng();
            break;
          case 2:
            v = x < size.w / 2 ? 65535 : 0;
            break;
          default:
            v = (uint16_t)(40000 - x * y);
            break;
        }
        samples[(size_t)y * size.w + x] = v;
      }
    }
    std::string png;
    ASSERT_EQ(plx::SaveGrey16PngToBytes(samples.data(), size.w, size.h, &png), Gdiplus::Ok);
    int w = 0, h = 0;
    EXPECT_EQ(ReadGrey16(png, &w, &h), samples);
    EXPECT_EQ(w, size.w);
    EXPECT_EQ(h, size.h);
  }
}

TEST(Grey16Png, BadArgumentsLeaveTheBytesAlone) {
  const uint16_t one = 7;
  std::string bytes = "kept";
  EXPECT_EQ(plx::SaveGrey16PngToBytes(nullptr, 1, 1, &bytes), Gdiplus::InvalidParameter);
  EXPECT_EQ(plx::SaveGrey16PngToBytes(&one, 0, 1, &bytes), Gdiplus::InvalidParameter);
  EXPECT_EQ(plx::SaveGrey16PngToBytes(&one, 1, -1, &bytes), Gdiplus::InvalidParameter);
  EXPECT_EQ(plx::SaveGrey16PngToBytes(&one, 1, 1, nullptr), Gdiplus::InvalidParameter);
  EXPECT_EQ(plx::SaveGrey16PngToBytes(&one, 70000, 20000, &bytes), Gdiplus::ValueOverflow);
  EXPECT_EQ(bytes, "kept");
}

}  // namespace
