// Presentation of each layer mode on small surfaces with known pixels.
#include <algorithm>
#include <climits>
#include <vector>

#include "graphics_fixture.h"

using kcgtest::FillLayer;
using kcgtest::ReadWindow;
using kcgtest::TestWindow;

namespace {

const int kW = 24;
const int kH = 16;

CKCGLayer Layer(int mode, COLORREF key = 0, RECT src = {}, RECT dst = {}, int percent = 0,
                int refId = 0) {
  CKCGLayer layer{};
  layer.id = 99;                      // ignored
  layer.hbm = (HBITMAP)(uintptr_t)1;  // ignored
  layer.mode = mode;
  layer.rop = SRCCOPY;
  layer.clrKey = key;
  layer.rcSrc = src;
  layer.rcDst = dst;
  layer.percent = percent;
  layer.refId = refId;
  return layer;
}

class GraphicsPresent : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(window.hWnd, nullptr);
    cg = new CKCG(window.hWnd);
    FillLayer(*cg, 1, kBase);
  }
  void TearDown() override { delete cg; }

  // Presents and returns what the window shows.
  std::vector<DWORD> Shown() {
    EXPECT_EQ(cg->_present(), 1);
    return ReadWindow(*cg);
  }

  static constexpr DWORD kBase = 0x000000FF;  // blue
  TestWindow window{kW, kH};
  CKCG* cg = nullptr;
};

TEST_F(GraphicsPresent, BaseLayerOnlyReachesTheWindowAndStaysCurrent) {
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) cg->dibDst[y * kW + x] = static_cast<DWORD>(y * 256 + x);
  ASSERT_EQ(cg->_set_dib_dst(1), 1);
  std::vector<DWORD> shown = Shown();
  // Buffer row 0 is the bottom line.
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      ASSERT_EQ(shown[y * kW + x], static_cast<DWORD>((kH - 1 - y) * 256 + x)) << x << "," << y;
  EXPECT_EQ(GetCurrentObject(cg->hdcLayer, OBJ_BITMAP), cg->layers.Item(0)->hbm);
}

TEST_F(GraphicsPresent, BltLayerUsesItsRasterOperation) {
  CKCGLayer layer = Layer(LAYER_BLT);
  layer.rop = SRCPAINT;
  int id = cg->_create_layer(layer);
  ASSERT_EQ(id, 2);
  FillLayer(*cg, id, 0x00FF0000);
  for (DWORD v : Shown()) ASSERT_EQ(v, 0x00FF00FFu);
}

TEST_F(GraphicsPresent, KeyedLayerLeavesOutItsKeyColour) {
  int id = cg->_create_layer(Layer(LAYER_KEYED, RGB(0, 255, 0)));
  for (int i = 0; i < kW * kH; ++i) cg->dibDst[i] = (i % 2) ? 0x0000FF00 : 0x00FF0000;
  ASSERT_EQ(cg->_set_dib_dst(id), 1);
  std::vector<DWORD> shown = Shown();
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      int i = (kH - 1 - y) * kW + x;
      ASSERT_EQ(shown[y * kW + x], (i % 2) ? kBase : 0x00FF0000u);
    }
}

// A distinct colour for each cell of a 4 x 4 block.
DWORD Cell(int x, int y) {
  return static_cast<DWORD>((x + 4 * y + 1) << 16) | 0x20;
}

TEST_F(GraphicsPresent, RegionLayerCopiesTheCompositeScaled) {
  // The top-left 4 x 4 of the composite reappears doubled at (10, 4).
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      cg->dibDst[(kH - 1 - y) * kW + x] = (x < 4 && y < 4) ? Cell(x, y) : kBase;
  ASSERT_EQ(cg->_set_dib_dst(1), 1);
  int id = cg->_create_layer(Layer(LAYER_REGION, RGB(1, 2, 3), {0, 0, 4, 4}, {10, 4, 18, 12}));
  ASSERT_EQ(id, 2);
  std::vector<DWORD> shown = Shown();
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      DWORD want = (x < 4 && y < 4) ? Cell(x, y) : kBase;
      if (x >= 10 && x < 18 && y >= 4 && y < 12) {
        int sx = (x - 10) / 2, sy = (y - 4) / 2;
        want = Cell(sx, sy);
      }
      ASSERT_EQ(shown[y * kW + x], want) << x << "," << y;
    }
}

// A region whose rectangles reach past the int range: extents that do not fit an int are
// taken as the nearest int, so the scaled copy lands where the exact one would.
TEST_F(GraphicsPresent, RegionExtentsBeyondTheIntRange) {
  auto composite = [](int x, int y) {
    return static_cast<DWORD>(((x * 9 + 1) << 16) | ((y * 13 + 2) << 8) | 0x40);
  };
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) cg->dibDst[(kH - 1 - y) * kW + x] = composite(x, y);
  ASSERT_EQ(cg->_set_dib_dst(1), 1);
  const RECT all = {0, 0, kW, kH};
  struct {
    RECT src, dst;
    int fromX, fromY;  // -1: every pixel shows itself; otherwise the column or row it copies
  } const cases[] = {
      // A source 2^32 - 1 wide or high: no sample falls inside the composite.
      {{INT_MIN, 0, INT_MAX, kH}, all, -1, -1},
      {{0, INT_MIN, kW, INT_MAX}, all, -1, -1},
      // A destination that wide or high: the window's part samples the source's first column
      // or row.
      {all, {-10, 0, INT_MAX, kH}, 0, -1},
      {all, {0, -10, kW, INT_MAX}, -1, 0},
  };
  int id = cg->_create_layer(Layer(LAYER_REGION, RGB(1, 2, 3)));
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.src.left << "," << c.src.top << "," << c.dst.left << "," << c.dst.top);
    cg->_find_layer(id)->rcSrc = c.src;
    cg->_find_layer(id)->rcDst = c.dst;
    std::vector<DWORD> shown = Shown();
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        int sx = c.fromX < 0 ? x : c.fromX, sy = c.fromY < 0 ? y : c.fromY;
        ASSERT_EQ(shown[y * kW + x], composite(sx, sy)) << x << "," << y;
      }
  }
}

struct BlendCase {
  int percent;
  DWORD layer;
  DWORD composite;
  DWORD expected;
};

TEST_F(GraphicsPresent, BlendMixesByPercentAndCapsAt100) {
  const BlendCase cases[] = {
      {60, 0x00FF0000, 0x000000FF, 0x00660099},  // 40 % layer red, 60 % composite blue
      {100, 0x00FF0000, 0x000000FF, 0x000000FF}, {0, 0x00FF0000, 0x000000FF, 0x00FF0000},
      {150, 0x00FF0000, 0x000000FF, 0x000000FF}, {-1, 0x00FF0000, 0x000000FF, 0x000000FF},
      {50, 0x00FFFFFF, 0x00000000, 0x007F7F7F},
  };
  int id = cg->_create_layer(Layer(LAYER_BLEND, RGB(1, 2, 3), {0, 0, kW, kH}));
  for (const BlendCase& c : cases) {
    SCOPED_TRACE(c.percent);
    FillLayer(*cg, 1, c.composite);
    FillLayer(*cg, id, c.layer);
    cg->_find_layer(id)->percent = c.percent;
    for (DWORD v : Shown()) ASSERT_EQ(v, c.expected);
  }
}

TEST_F(GraphicsPresent, AddSumsChannelsCappedAt255AndSkipsTheKey) {
  int id = cg->_create_layer(Layer(LAYER_ADD, RGB(0x10, 0x20, 0x30), {0, 0, kW, kH}));
  FillLayer(*cg, 1, 0x00808080);
  for (int i = 0; i < kW * kH; ++i) cg->dibDst[i] = (i % 3) ? 0x00909090 : 0x00102030;
  ASSERT_EQ(cg->_set_dib_dst(id), 1);
  std::vector<DWORD> shown = Shown();
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      int i = (kH - 1 - y) * kW + x;
      ASSERT_EQ(shown[y * kW + x], (i % 3) ? 0x00FFFFFFu : 0x00808080u);
    }
  FillLayer(*cg, id, 0x00010203);
  for (DWORD v : Shown()) ASSERT_EQ(v, 0x00818283u);
}

// Which window pixels a pixel-mode layer processes, for a source rectangle.
std::vector<bool> Processed(CKCG& cg, int id, RECT src) {
  cg._find_layer(id)->rcSrc = src;
  FillLayer(cg, 1, 0);
  FillLayer(cg, id, 0x00010101);
  EXPECT_EQ(cg._present(), 1);
  std::vector<bool> hit;
  for (DWORD v : ReadWindow(cg)) hit.push_back(v != 0);
  return hit;
}

TEST(GraphicsPresentRegions, RowsAndColumnsAreClampedAndBothEndsIncluded) {
  TestWindow window(30, 100);
  ASSERT_NE(window.hWnd, nullptr);
  CKCG cg(window.hWnd);
  for (int mode : {LAYER_BLEND, LAYER_ADD}) {
    SCOPED_TRACE(mode);
    int id = cg._create_layer(Layer(mode, RGB(9, 9, 9), {}, {}, 0));
    struct {
      RECT src;
      int top, bottom, left, right;  // processed window lines and columns, inclusive
    } const cases[] = {
        {{5, 10, 15, 20}, 9, 19, 5, 15},     // buffer rows 80 to 90
        {{0, 0, 30, 100}, 0, 99, 0, 29},     // everything (clamped at both ends)
        {{-8, -5, 400, 300}, 0, 99, 0, 29},  // far outside: clamped
        {{20, 50, 10, 60}, 49, 59, -1, -1},  // left > right: no column
        {{3, 60, 4, 50}, -1, -1, -1, -1},    // top below bottom: no row
        // The whole int range: the bounds are worked out without overflowing.
        {{INT_MIN, INT_MIN, INT_MAX, INT_MAX}, 0, 99, 0, 29},
        {{0, INT_MIN, 30, INT_MIN}, 0, 0, 0, 29},  // both bounds far above: the top line
        {{INT_MIN, INT_MAX, INT_MIN, INT_MAX}, 99, 99, 0, 0},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message()
                   << c.src.left << "," << c.src.top << "," << c.src.right << "," << c.src.bottom);
      std::vector<bool> hit = Processed(cg, id, c.src);
      for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 30; ++x) {
          bool want = y >= c.top && y <= c.bottom && x >= c.left && x <= c.right;
          ASSERT_EQ(hit[y * 30 + x], want) << x << "," << y;
        }
    }
    cg._find_layer(id)->mode = LAYER_OFF;
  }
}

// Every pair of channel values, each channel with its own pairing, on rows whose width is not
// a multiple of the wide loops' step, against the per-channel rules written out here.
TEST(GraphicsPresentPixels, BlendAddAndMaskFollowTheirRuleForEveryChannelPair) {
  const int w = 259, h = 255;  // a tail in every row and in the whole surface
  TestWindow window(w, h);
  ASSERT_NE(window.hWnd, nullptr);
  CKCG cg(window.hWnd);
  ASSERT_EQ(cg.width, w);
  ASSERT_EQ(cg.height, h);
  auto at = [&](int x, int y) { return static_cast<size_t>(h - 1 - y) * w + x; };
  std::vector<DWORD> layer(static_cast<size_t>(w) * h), composite(layer.size());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      DWORD u = x & 0xFF, v = static_cast<DWORD>(y);
      layer[at(x, y)] = (u << 16) | (v << 8) | (255 - u);
      composite[at(x, y)] = (v << 16) | (u << 8) | ((u ^ v ^ 1) & 0xFF);
    }
  const DWORD key = layer[at(0x10, 0x20)];
  const COLORREF keyRef = RGB((key >> 16) & 0xFF, (key >> 8) & 0xFF, key & 0xFF);
  auto upload = [&](int id, const std::vector<DWORD>& pixels) {
    std::copy(pixels.begin(), pixels.end(), cg.dibDst);
    ASSERT_EQ(cg._set_dib_dst(id), 1);
  };
  auto channels = [](DWORD a, DWORD b, auto rule) {
    DWORD out = 0;
    for (int shift : {16, 8, 0}) out |= rule((a >> shift) & 0xFF, (b >> shift) & 0xFF) << shift;
    return out;
  };
  auto present = [&] {
    EXPECT_EQ(cg._present(), 1);
    return ReadWindow(cg);
  };
  upload(1, composite);
  int id = cg._create_layer(Layer(LAYER_BLEND, keyRef));
  upload(id, layer);

  struct {
    int mode, percent;
    RECT src;
  } const cases[] = {
      {LAYER_BLEND, 0, {0, 0, w, h}},    {LAYER_BLEND, 1, {0, 0, w, h}},
      {LAYER_BLEND, 37, {1, 3, 254, h}}, {LAYER_BLEND, 50, {0, 0, w, h}},
      {LAYER_BLEND, 99, {0, 0, w, h}},   {LAYER_BLEND, 100, {5, 0, 12, 9}},
      {LAYER_ADD, 0, {0, 0, w, h}},      {LAYER_ADD, 0, {2, 1, 200, 100}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mode << " " << c.percent << " " << c.src.left);
    CKCGLayer* l = cg._find_layer(id);
    l->mode = c.mode;
    l->percent = c.percent;
    l->rcSrc = c.src;
    std::vector<DWORD> shown = present();
    DWORD p = static_cast<DWORD>(c.percent);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        DWORD a = layer[at(x, y)], b = composite[at(x, y)];
        // rcSrc's right and bottom are included, as in the buffer's row and column ends.
        bool inside = x >= c.src.left && x <= std::min<int>(c.src.right, w - 1) &&
                      y >= std::max<int>(c.src.top - 1, 0) && y < c.src.bottom;
        DWORD want = b;
        if (inside && a != key) {
          want =
              c.mode == LAYER_ADD
                  ? channels(a, b, [](DWORD ca, DWORD cb) { return std::min<DWORD>(ca + cb, 255); })
                  : channels(a, b,
                             [p](DWORD ca, DWORD cb) { return (cb * p + ca * (100 - p)) / 100; });
        }
        ASSERT_EQ(shown[static_cast<size_t>(y) * w + x], want) << x << "," << y;
      }
  }

  // The mask: the referenced layer shows wherever the mask is not the key.
  int ref = cg._create_layer(Layer(LAYER_OFF));
  upload(ref, layer);
  cg._create_layer(Layer(LAYER_OFF));  // refId must stay below the number of layers
  std::vector<DWORD> mask(layer.size());
  for (size_t i = 0; i < mask.size(); ++i) mask[i] = (i % 3 == 0 || i + 3 >= mask.size()) ? key : i;
  cg._find_layer(id)->mode = LAYER_MASK;
  cg._find_layer(id)->refId = ref;
  upload(id, mask);
  std::vector<DWORD> shown = present();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      size_t i = at(x, y);
      ASSERT_EQ(shown[static_cast<size_t>(y) * w + x], mask[i] != key ? layer[i] : composite[i])
          << x << "," << y;
    }
}

TEST_F(GraphicsPresent, MaskCopiesTheReferencedLayerWhereItIsNotKey) {
  int ref = cg->_create_layer(Layer(LAYER_OFF));
  FillLayer(*cg, ref, 0x00ABCDEF);
  int mask = cg->_create_layer(Layer(LAYER_MASK, RGB(0, 0, 0), {}, {}, 0, ref));
  ASSERT_EQ(mask, 3);
  for (int i = 0; i < kW * kH; ++i) cg->dibDst[i] = (i < kW * kH / 2) ? 0x00000001 : 0;
  ASSERT_EQ(cg->_set_dib_dst(mask), 1);
  std::vector<DWORD> shown = Shown();
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      bool masked = (kH - 1 - y) * kW + x < kW * kH / 2;
      ASSERT_EQ(shown[y * kW + x], masked ? 0x00ABCDEFu : kBase);
    }

  // refId equal to the number of layers, or naming no layer, leaves the composite alone.
  for (int refId : {3, 0, -1, 77}) {
    SCOPED_TRACE(refId);
    cg->_find_layer(mask)->refId = refId;
    for (DWORD v : Shown()) ASSERT_EQ(v, kBase);
  }
}

TEST_F(GraphicsPresent, OtherModesNeverShow) {
  int id = cg->_create_layer(Layer(LAYER_OFF));
  FillLayer(*cg, id, 0x00FFFFFF);
  for (int mode : {0, 7, -1, 1000}) {
    cg->_find_layer(id)->mode = mode;
    for (DWORD v : Shown()) ASSERT_EQ(v, kBase);
  }
  // The layer still takes drawing.
  EXPECT_EQ(cg->_select_layer(id), id);
  EXPECT_EQ(GetPixel(cg->hdcLayer, 3, 3), RGB(255, 255, 255));
}

TEST_F(GraphicsPresent, FailureStopsAtTheFirstFailingStep) {
  int id = cg->_create_layer(Layer(LAYER_ADD, 0, {0, 0, kW, kH}));
  FillLayer(*cg, id, 0x00000100);
  ASSERT_EQ(cg->_present(), 1);
  // The window now shows base + layer; another base colour only reaches it when presenting
  // succeeds.
  FillLayer(*cg, 1, 0x00000000);
  const char* steps[] = {"SelectObject", "GetDIBits", "SetDIBits", "BitBlt"};
  for (const char* step : steps) {
    SCOPED_TRACE(step);
    PlxFailNext(step, ERROR_INVALID_PARAMETER);
    EXPECT_EQ(cg->_present(), 0);
    PlxFaultReset();
    for (DWORD v : ReadWindow(*cg)) ASSERT_EQ(v, 0x000001FFu);
  }
  for (DWORD v : Shown()) ASSERT_EQ(v, 0x00000100u);
}

}  // namespace
