// Pictures as text: each terminal cell shows two pixels stacked, with the upper half block
// U+2580 in the upper pixel's colour on the lower pixel's colour (24-bit SGR).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plx::console {

// One cell: two colours 0x00RRGGBB, the upper and the lower half.
struct Cell {
  uint32_t upper;
  uint32_t lower;
  bool operator==(const Cell& o) const { return upper == o.upper && lower == o.lower; }
  bool operator!=(const Cell& o) const { return !(*this == o); }
};

// Reduces a top-down 0x00RRGGBB framebuffer (width x height pixels, stride in pixels) to
// cols x rows cells, row-major, into out (resized). Each half cell is the average of the
// pixels that fall in it; where the grid is finer than the picture, a half cell takes the
// pixel it lies on. An empty framebuffer gives black cells. cols and rows below 1 give none.
void SampleCells(const uint32_t* pixels, int width, int height, ptrdiff_t stride, int cols,
                 int rows, std::vector<Cell>& out);

// Remembers what the terminal shows and writes only the difference.
class HalfBlockEncoder {
 public:
  // Sets the grid size and forgets what is shown, so the next frame writes every cell.
  void Reset(int cols, int rows);
  int cols() const { return cols_; }
  int rows() const { return rows_; }

  // Appends to out the bytes that turn the shown cells into `cells` (cols x rows,
  // row-major) and takes them as shown. Returns the number of cells written; an unchanged
  // frame appends nothing. Positions are absolute (row 1, column 1 = top-left cell).
  size_t Encode(const std::vector<Cell>& cells, std::string& out);

 private:
  int cols_ = 0;
  int rows_ = 0;
  bool shown_valid_ = false;
  std::vector<Cell> shown_;
};

}  // namespace plx::console
