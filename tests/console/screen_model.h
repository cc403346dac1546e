// A small terminal model for tests: applies the sequences the console writes (cursor
// moves, 24-bit colours, clears, upper half blocks) to a grid of cells, so a test can
// check what a viewer would see instead of the exact bytes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "console/halfblock.h"

namespace plx::console::testing {

class ScreenModel {
 public:
  static constexpr uint32_t kUnset = 0xff000000u;  // a half never written

  ScreenModel(int cols, int rows)
      : cols_(cols), rows_(rows), cells_(static_cast<size_t>(cols) * rows, Cell{kUnset, kUnset}) {}

  // Applies bytes; false (with error()) at the first byte the model does not know. The
  // model has autowrap off, as the console sets it: the last column keeps the cursor.
  bool Apply(const std::string& bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
      unsigned char b = static_cast<unsigned char>(bytes[i]);
      if (b == 0x1b) {
        if (i + 1 >= bytes.size() || bytes[i + 1] != '[') return Fail("lone escape", i);
        size_t j = i + 2;
        std::string params;
        while (j < bytes.size() &&
               ((bytes[j] >= '0' && bytes[j] <= '9') || bytes[j] == ';' || bytes[j] == '?')) {
          params.push_back(bytes[j++]);
        }
        if (j >= bytes.size()) return Fail("unterminated sequence", i);
        if (!Csi(params, bytes[j])) return Fail("unknown sequence " + params + bytes[j], i);
        i = j + 1;
      } else if (bytes.compare(i, 3, "\xe2\x96\x80") == 0) {
        if (!known_colours_) return Fail("block drawn with unknown colours", i);
        cells_[static_cast<size_t>(row_) * cols_ + col_] = Cell{fg_, bg_};
        if (col_ + 1 < cols_) ++col_;
        i += 3;
      } else {
        return Fail("unexpected byte", i);
      }
    }
    return true;
  }

  const std::vector<Cell>& cells() const { return cells_; }
  const std::string& error() const { return error_; }

 private:
  bool Fail(const std::string& what, size_t at) {
    error_ = what + " at byte " + std::to_string(at);
    return false;
  }

  static std::vector<int> Numbers(const std::string& params) {
    std::vector<int> out;
    int v = -1;
    for (char c : params) {
      if (c == ';') {
        out.push_back(v < 0 ? 0 : v);
        v = -1;
      } else if (c >= '0' && c <= '9') {
        v = (v < 0 ? 0 : v) * 10 + (c - '0');
      }
    }
    out.push_back(v < 0 ? 0 : v);
    return out;
  }

  bool Csi(const std::string& params, char final) {
    if (!params.empty() && params[0] == '?') return final == 'h' || final == 'l';
    std::vector<int> n = Numbers(params);
    switch (final) {
      case 'H': {
        int r = params.empty() ? 1 : n[0];
        int c = n.size() > 1 ? n[1] : 1;
        if (r < 1 || r > rows_ || c < 1 || c > cols_) return false;
        row_ = r - 1;
        col_ = c - 1;
        return true;
      }
      case 'C': {
        int k = params.empty() ? 1 : n[0];
        col_ = std::min(col_ + std::max(k, 1), cols_ - 1);
        return true;
      }
      case 'J':
        for (Cell& c : cells_) c = Cell{kUnset, kUnset};
        return true;
      case 'm':
        for (size_t k = 0; k < n.size(); ++k) {
          if (n[k] == 0) {
            fg_set_ = bg_set_ = known_colours_ = false;
          } else if ((n[k] == 38 || n[k] == 48) && k + 4 < n.size() && n[k + 1] == 2) {
            uint32_t rgb = (static_cast<uint32_t>(n[k + 2]) << 16) |
                           (static_cast<uint32_t>(n[k + 3]) << 8) | static_cast<uint32_t>(n[k + 4]);
            if (n[k + 2] > 255 || n[k + 3] > 255 || n[k + 4] > 255) return false;
            (n[k] == 38 ? fg_ : bg_) = rgb;
            (n[k] == 38 ? fg_set_ : bg_set_) = true;
            known_colours_ = fg_set_ && bg_set_;
            k += 4;
          } else {
            return false;
          }
        }
        return true;
      default:
        return false;
    }
  }

  int cols_, rows_;
  std::vector<Cell> cells_;
  int row_ = 0, col_ = 0;
  uint32_t fg_ = 0, bg_ = 0;
  bool fg_set_ = false, bg_set_ = false, known_colours_ = false;
  std::string error_;
};

}  // namespace plx::console::testing
