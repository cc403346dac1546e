#include "console/halfblock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "screen_model.h"

namespace plx::console {
namespace {

using testing::ScreenModel;

uint32_t Rgb(int r, int g, int b) {
  return (r << 16) | (g << 8) | b;
}

TEST(ConsoleHalfBlock, SamplesAverageEachHalfCell) {
  // 4 x 4 pixels into 2 x 1 cells: each half cell is a 2 x 2 block.
  const uint32_t R = Rgb(255, 0, 0), G = Rgb(0, 255, 0), B = Rgb(0, 0, 255), W = Rgb(9, 9, 9);
  // clang-format off
  std::vector<uint32_t> px = {
    R, R,   G, B,
    R, R,   B, G,
    W, 0,   B, B,
    0, W,   B, B,
  };
  // clang-format on
  std::vector<Cell> cells;
  SampleCells(px.data(), 4, 4, 4, 2, 1, cells);
  ASSERT_EQ(cells.size(), 2u);
  EXPECT_EQ(cells[0].upper, R);
  EXPECT_EQ(cells[0].lower, Rgb(5, 5, 5));  // (9 + 9) / 4 rounded
  EXPECT_EQ(cells[1].upper, Rgb(0, 128, 128));
  EXPECT_EQ(cells[1].lower, B);
}

TEST(ConsoleHalfBlock, SamplesHonourStrideAndSmallPictures) {
  // Stride wider than the picture: the padding must never be read.
  std::vector<uint32_t> px = {Rgb(1, 2, 3), 0xabcdef, Rgb(4, 5, 6), 0xabcdef};
  std::vector<Cell> cells;
  SampleCells(px.data(), 1, 2, 2, 1, 1, cells);
  ASSERT_EQ(cells.size(), 1u);
  EXPECT_EQ(cells[0].upper, Rgb(1, 2, 3));
  EXPECT_EQ(cells[0].lower, Rgb(4, 5, 6));

  // A grid finer than the picture: every half cell shows the pixel it lies on.
  SampleCells(px.data(), 1, 2, 2, 3, 2, cells);
  ASSERT_EQ(cells.size(), 6u);
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(cells[c].upper, Rgb(1, 2, 3));
    EXPECT_EQ(cells[c].lower, Rgb(1, 2, 3));
    EXPECT_EQ(cells[3 + c].upper, Rgb(4, 5, 6));
    EXPECT_EQ(cells[3 + c].lower, Rgb(4, 5, 6));
  }

  // Nothing to sample: black cells, and no cells for an empty grid.
  SampleCells(nullptr, 0, 0, 0, 2, 2, cells);
  EXPECT_EQ(cells, std::vector<Cell>(4, Cell{0, 0}));
  SampleCells(px.data(), 1, 2, 2, 0, 5, cells);
  EXPECT_TRUE(cells.empty());
}

// Distinct colours per cell, so a cell written in the wrong place shows.
std::vector<Cell> Pattern(int cols, int rows, uint32_t seed) {
  std::vector<Cell> cells;
  for (int i = 0; i < cols * rows; ++i) {
    uint32_t v = (seed + static_cast<uint32_t>(i) * 2654435761u) & 0xffffff;
    cells.push_back(Cell{v, v ^ 0x5a5a5a});
  }
  return cells;
}

TEST(ConsoleHalfBlock, FirstFrameDrawsEveryCell) {
  for (auto [cols, rows] : {std::pair{1, 1}, std::pair{3, 2}, std::pair{80, 24}}) {
    HalfBlockEncoder enc;
    enc.Reset(cols, rows);
    std::vector<Cell> frame = Pattern(cols, rows, 7);
    std::string out;
    EXPECT_EQ(enc.Encode(frame, out), frame.size());
    ScreenModel screen(cols, rows);
    ASSERT_TRUE(screen.Apply(out)) << screen.error();
    EXPECT_EQ(screen.cells(), frame) << cols << "x" << rows;
  }
}

TEST(ConsoleHalfBlock, UnchangedFrameWritesNothing) {
  HalfBlockEncoder enc;
  enc.Reset(4, 3);
  std::vector<Cell> frame(12, Cell{Rgb(10, 20, 30), Rgb(40, 50, 60)});
  std::string out;
  enc.Encode(frame, out);
  ASSERT_FALSE(out.empty());
  out.clear();
  EXPECT_EQ(enc.Encode(frame, out), 0u);
  EXPECT_EQ(out, "");
}

TEST(ConsoleHalfBlock, LaterFramesWriteOnlyChangedCells) {
  const int cols = 5, rows = 3;
  HalfBlockEncoder enc;
  enc.Reset(cols, rows);
  std::vector<Cell> frame = Pattern(cols, rows, 1);
  ScreenModel screen(cols, rows);
  std::string out;
  enc.Encode(frame, out);
  ASSERT_TRUE(screen.Apply(out)) << screen.error();

  // Changes at row ends and starts (where a wrapping cursor would go wrong), runs with
  // gaps, and a single cell.
  struct Case {
    std::vector<int> changed;
  } cases[] = {{{4, 5}}, {{0, 2, 3, 14}}, {{9, 10, 11, 12}}, {{7}}};
  uint32_t seed = 100;
  for (const Case& c : cases) {
    std::vector<Cell> next = frame;
    for (int i : c.changed) next[i] = Cell{seed++ & 0xffffff, seed++ & 0xffffff};
    out.clear();
    EXPECT_EQ(enc.Encode(next, out), c.changed.size());
    // Mark the model's cells so a write outside the changed ones is seen.
    ScreenModel delta(cols, rows);
    ASSERT_TRUE(delta.Apply(out)) << delta.error();
    for (int i = 0; i < cols * rows; ++i) {
      bool written = delta.cells()[i].upper != ScreenModel::kUnset;
      bool expected = std::find(c.changed.begin(), c.changed.end(), i) != c.changed.end();
      EXPECT_EQ(written, expected) << "cell " << i;
    }
    ASSERT_TRUE(screen.Apply(out)) << screen.error();
    EXPECT_EQ(screen.cells(), next);
    frame = next;
  }
}

TEST(ConsoleHalfBlock, ResetRedrawsEverything) {
  HalfBlockEncoder enc;
  enc.Reset(2, 2);
  std::vector<Cell> frame = Pattern(2, 2, 3);
  std::string out;
  enc.Encode(frame, out);
  enc.Reset(2, 2);
  out.clear();
  EXPECT_EQ(enc.Encode(frame, out), 4u);
  // A frame of the wrong size is refused rather than read past its end.
  enc.Reset(3, 3);
  out.clear();
  EXPECT_EQ(enc.Encode(frame, out), 0u);
  EXPECT_EQ(out, "");
}

}  // namespace
}  // namespace plx::console
