#include "console/halfblock.h"

#include <algorithm>

namespace plx::console {

namespace {

// Half-open pixel spans [first[i], first[i+1]) of n equal parts of length pixels; a part
// thinner than one pixel still gets the pixel under it, so no cell is left without colour.
void Spans(int length, int n, std::vector<int>& lo, std::vector<int>& hi) {
  lo.resize(n);
  hi.resize(n);
  for (int i = 0; i < n; ++i) {
    int a = static_cast<int>(static_cast<int64_t>(i) * length / n);
    int b = static_cast<int>(static_cast<int64_t>(i + 1) * length / n);
    if (b <= a) b = std::min(a + 1, length);
    lo[i] = a;
    hi[i] = b;
  }
}

void AppendNumber(std::string& out, int v) {
  char buf[12];
  int n = 0;
  unsigned u = static_cast<unsigned>(v < 0 ? 0 : v);
  do {
    buf[n++] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u != 0);
  while (n > 0) out.push_back(buf[--n]);
}

void AppendRgb(std::string& out, uint32_t c) {
  AppendNumber(out, (c >> 16) & 0xff);
  out.push_back(';');
  AppendNumber(out, (c >> 8) & 0xff);
  out.push_back(';');
  AppendNumber(out, c & 0xff);
}

constexpr char kUpperHalf[] = "\xe2\x96\x80";  // U+2580

}  // namespace

void SampleCells(const uint32_t* pixels, int width, int height, ptrdiff_t stride, int cols,
                 int rows, std::vector<Cell>& out) {
  if (cols < 1 || rows < 1) {
    out.clear();
    return;
  }
  out.assign(static_cast<size_t>(cols) * rows, Cell{0, 0});
  if (pixels == nullptr || width < 1 || height < 1) return;

  std::vector<int> x_lo, x_hi, y_lo, y_hi;
  Spans(width, cols, x_lo, x_hi);
  Spans(height, rows * 2, y_lo, y_hi);
  std::vector<uint64_t> sums(static_cast<size_t>(cols) * 3);

  for (int half = 0; half < rows * 2; ++half) {
    std::fill(sums.begin(), sums.end(), 0);
    for (int y = y_lo[half]; y < y_hi[half]; ++y) {
      const uint32_t* row = pixels + static_cast<ptrdiff_t>(y) * stride;
      for (int c = 0; c < cols; ++c) {
        uint64_t r = 0, g = 0, b = 0;
        for (int x = x_lo[c]; x < x_hi[c]; ++x) {
          uint32_t p = row[x];
          r += (p >> 16) & 0xff;
          g += (p >> 8) & 0xff;
          b += p & 0xff;
        }
        sums[c * 3] += r;
        sums[c * 3 + 1] += g;
        sums[c * 3 + 2] += b;
      }
    }
    uint64_t span_h = static_cast<uint64_t>(y_hi[half] - y_lo[half]);
    for (int c = 0; c < cols; ++c) {
      uint64_t count = span_h * static_cast<uint64_t>(x_hi[c] - x_lo[c]);
      // Rounded to nearest, so a flat colour comes out unchanged.
      auto avg = [count](uint64_t s) { return static_cast<uint32_t>((s + count / 2) / count); };
      uint32_t colour =
          (avg(sums[c * 3]) << 16) | (avg(sums[c * 3 + 1]) << 8) | avg(sums[c * 3 + 2]);
      Cell& cell = out[static_cast<size_t>(half / 2) * cols + c];
      (half % 2 == 0 ? cell.upper : cell.lower) = colour;
    }
  }
}

void HalfBlockEncoder::Reset(int cols, int rows) {
  cols_ = std::max(cols, 0);
  rows_ = std::max(rows, 0);
  shown_.assign(static_cast<size_t>(cols_) * rows_, Cell{0, 0});
  shown_valid_ = false;
}

size_t HalfBlockEncoder::Encode(const std::vector<Cell>& cells, std::string& out) {
  if (cells.size() != shown_.size()) return 0;
  size_t written = 0;
  // The terminal's cursor and colours are taken as unknown at the start of each frame, so
  // a frame never depends on what someone else wrote in between.
  int cur_row = -1, cur_col = -1;
  bool colours_known = false;
  uint32_t fg = 0, bg = 0;
  for (int r = 0; r < rows_; ++r) {
    for (int c = 0; c < cols_; ++c) {
      size_t i = static_cast<size_t>(r) * cols_ + c;
      const Cell& cell = cells[i];
      if (shown_valid_ && shown_[i] == cell) continue;
      if (cur_row == r && cur_col == c) {
        // already there
      } else if (cur_row == r && cur_col >= 0 && c > cur_col) {
        out += "\x1b[";
        if (c - cur_col > 1) AppendNumber(out, c - cur_col);
        out.push_back('C');
      } else {
        out += "\x1b[";
        AppendNumber(out, r + 1);
        out.push_back(';');
        AppendNumber(out, c + 1);
        out.push_back('H');
      }
      bool set_fg = !colours_known || fg != cell.upper;
      bool set_bg = !colours_known || bg != cell.lower;
      if (set_fg || set_bg) {
        out += "\x1b[";
        if (set_fg) {
          out += "38;2;";
          AppendRgb(out, cell.upper);
        }
        if (set_bg) {
          if (set_fg) out.push_back(';');
          out += "48;2;";
          AppendRgb(out, cell.lower);
        }
        out.push_back('m');
        fg = cell.upper;
        bg = cell.lower;
        colours_known = true;
      }
      out += kUpperHalf;
      shown_[i] = cell;
      ++written;
      cur_row = r;
      // After the last column the terminal either waits to wrap or stays put; either way
      // the next cell needs an absolute move.
      cur_col = c + 1 < cols_ ? c + 1 : -1;
      if (cur_col < 0) cur_row = -1;
    }
  }
  if (written != 0) out += "\x1b[0m";
  shown_valid_ = true;
  return written;
}

}  // namespace plx::console
