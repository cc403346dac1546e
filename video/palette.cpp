/*
 * Reduces a picture's colours to at most 256 entries and maps a colour to the index of its nearest
 * entry. Build counts the distinct colours, then takes them as they are or cuts them into boxes
 * whose mean colours become the entries. IndexOf answers from a cache and falls back on Nearest's
 * full search. Build must come before IndexOf, since it sizes the cache; it also clears it,
 * because old indices mean nothing in a new palette.
 */
#include "palette.h"

#include <algorithm>

namespace video {

namespace {

constexpr int kCacheBits = 16;

struct Count {
  uint32_t colour;
  uint64_t n;
};

int Channel(uint32_t colour, int c) {
  return static_cast<int>(colour >> (16 - 8 * c) & 0xFF);
}

// A box of the median cut: colours [begin, end) of the histogram.
struct Box {
  size_t begin;
  size_t end;
  uint64_t n;
  int axis;   // the channel of the widest range
  int range;  // that range
};

Box Measure(const std::vector<Count>& counts, size_t begin, size_t end) {
  int lo[3] = {255, 255, 255};
  int hi[3] = {0, 0, 0};
  uint64_t n = 0;
  for (size_t i = begin; i < end; ++i) {
    n += counts[i].n;
    for (int c = 0; c < 3; ++c) {
      lo[c] = std::min(lo[c], Channel(counts[i].colour, c));
      hi[c] = std::max(hi[c], Channel(counts[i].colour, c));
    }
  }
  Box box{begin, end, n, 0, hi[0] - lo[0]};
  for (int c = 1; c < 3; ++c) {
    if (hi[c] - lo[c] > box.range) {
      box.axis = c;
      box.range = hi[c] - lo[c];
    }
  }
  return box;
}

// The mean of each channel weighted by pixels, rounded to the nearest: one pixel of 10 and one of
// 13 give (23 + 1) / 2 = 12. The box must not be empty, as its n is the divisor.
uint32_t Mean(const std::vector<Count>& counts, const Box& box) {
  uint64_t sum[3] = {0, 0, 0};
  for (size_t i = box.begin; i < box.end; ++i) {
    for (int c = 0; c < 3; ++c)
      sum[c] += counts[i].n * static_cast<uint64_t>(Channel(counts[i].colour, c));
  }
  uint32_t colour = 0;
  for (int c = 0; c < 3; ++c)
    colour = colour << 8 | static_cast<uint32_t>((sum[c] + box.n / 2) / box.n);
  return colour;
}

}  // namespace

void Palette::Build(const uint32_t* pixels, size_t n) {
  std::vector<uint32_t> colours(pixels, pixels + n);
  for (uint32_t& c : colours) c &= 0xFFFFFF;
  // Sorting puts equal colours side by side, so that one pass counts each run.
  std::sort(colours.begin(), colours.end());
  std::vector<Count> counts;
  for (size_t i = 0; i < colours.size();) {
    size_t j = i;
    while (j < colours.size() && colours[j] == colours[i]) ++j;
    counts.push_back({colours[i], j - i});
    i = j;
  }
  colours.clear();
  colours.shrink_to_fit();

  std::fill(std::begin(entries_), std::end(entries_), 0xFF000000u);
  if (counts.size() <= kSize) {
    for (size_t i = 0; i < counts.size(); ++i) entries_[i] = 0xFF000000u | counts[i].colour;
    used_ = static_cast<int>(counts.size());
  } else {
    // Split the box that holds the most pixels times its widest range, at its median.
    std::vector<Box> boxes{Measure(counts, 0, counts.size())};
    while (boxes.size() < kSize) {
      size_t pick = boxes.size();
      uint64_t best = 0;
      for (size_t i = 0; i < boxes.size(); ++i) {
        // Distinct colours differ in some channel, so a box of two or more scores above zero; a
        // box of one cannot be split.
        const uint64_t score = boxes[i].n * static_cast<uint64_t>(boxes[i].range);
        if (boxes[i].end - boxes[i].begin > 1 && score > best) {
          best = score;
          pick = i;
        }
      }
      if (pick == boxes.size()) break;
      const Box box = boxes[pick];
      std::sort(counts.begin() + box.begin, counts.begin() + box.end,
                [&](const Count& a, const Count& b) {
                  return Channel(a.colour, box.axis) < Channel(b.colour, box.axis);
                });
      // Both halves must keep at least one colour: the loop stops before the last, and a first
      // colour that alone exceeds half the pixels still goes below. Counts 5, 1, 1 have half 3, so
      // the split falls after the 5.
      size_t split = box.begin;
      uint64_t below = 0;
      while (split < box.end - 1 && below + counts[split].n <= box.n / 2)
        below += counts[split++].n;
      if (split == box.begin) split = box.begin + 1;
      boxes[pick] = Measure(counts, box.begin, split);
      boxes.push_back(Measure(counts, split, box.end));
    }
    for (size_t i = 0; i < boxes.size(); ++i) entries_[i] = 0xFF000000u | Mean(counts, boxes[i]);
    used_ = static_cast<int>(boxes.size());
  }
  cacheKeys_.assign(size_t{1} << kCacheBits, 0);
  cacheIndex_.assign(size_t{1} << kCacheBits, 0);
}

// Least squared RGB distance; on a tie the lower index wins.
uint8_t Palette::Nearest(uint32_t colour) const {
  int best = 0;
  int bestDistance = 1 << 30;
  for (int i = 0; i < used_; ++i) {
    int distance = 0;
    for (int c = 0; c < 3; ++c) {
      const int d = Channel(colour, c) - Channel(entries_[i], c);
      distance += d * d;
    }
    if (distance < bestDistance) {
      bestDistance = distance;
      best = i;
      if (distance == 0) break;
    }
  }
  return static_cast<uint8_t>(best);
}

uint8_t Palette::IndexOf(uint32_t colour) {
  colour &= 0xFFFFFF;
  const size_t slot = (colour * 0x9E3779B1u) >> (32 - kCacheBits);
  // kCached lies above the 24 colour bits, so a zeroed slot never passes for cached black. A
  // colour that shares the slot replaces the older one.
  if (cacheKeys_[slot] == (colour | kCached)) return cacheIndex_[slot];
  const uint8_t index = Nearest(colour);
  cacheKeys_[slot] = colour | kCached;
  cacheIndex_[slot] = index;
  return index;
}

}  // namespace video
