#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "CGPlexidoscope.h"
#include "RenderForm.h"
#include "win32/crt.h"

// The form's name, in the test names and in failure messages.
void PrintTo(RenderForm form, std::ostream* os) {
  switch (form) {
    case RenderForm::Scalar:
      *os << "Scalar";
      return;
    case RenderForm::Avx2:
      *os << "Avx2";
      return;
    case RenderForm::Avx512:
      *os << "Avx512";
      return;
  }
  *os << "RenderForm" << (int)form;
}

namespace {

// The generation rules written out pixel by pixel, with a division per pixel: the fast
// pass must give exactly this, including the order of the rand() draws (the platform's C
// run-time generator, which the pass draws from).
// `source`, when given, receives for each pixel the index it copies, or -1 for a fresh dot.
void ReferenceRender(const CGPlexidoscope& st, DWORD* out, int w, int h,
                     std::vector<long>* source = nullptr) {
  const int S = st.invert ? st.period - ((st.period * 255) / 256) / st.depth_div : st.period;
  auto shift = [&](DWORD px) {
    unsigned v = px & 0xFF;
    if (st.invert) v = 255 - v;
    return ((v * (unsigned)S) >> 8) / (unsigned)st.depth_div;
  };
  for (int r = 0; r < h; ++r) {
    const DWORD* in = st.pDepth + (size_t)r * w;
    DWORD* o = out + (size_t)r * w;
    unsigned limit = shift(in[0]);
    for (int x = 0; x < w; ++x) {
      const unsigned k = shift(in[x]);
      if (source) (*source)[(size_t)r * w + x] = -1;
      if (limit > k) {
        o[x] = ((DWORD)rand() & 0xFF) * 0x010101u;
        --limit;
      } else {
        if ((unsigned)x < (unsigned)S - k) {
          o[x] = ((DWORD)rand() & 0xFF) * 0x010101u;
        } else {
          o[x] = o[x - (S - k)] & 0x00FFFFFFu;
          if (source) (*source)[(size_t)r * w + x] = (long)((size_t)r * w + x - (S - k));
        }
        limit = k;
      }
    }
  }
}

struct Scene {
  int w, h;
  std::vector<DWORD> depth;
  CGPlexidoscope state;
  Scene(int width, int height, bool invert) : w(width), h(height), depth((size_t)w * h) {
    state.invert = invert;
    state.pDepth = depth.data();
  }
  // The state would release a depth buffer it owned; this one belongs to the vector.
  ~Scene() { state.pDepth = nullptr; }
};

// Runs the pass from `seed` and returns the output and the generator's next value, which
// tells whether the same number of draws was made.
std::vector<DWORD> Render(const Scene& s, unsigned seed, int* next) {
  std::vector<DWORD> out((size_t)s.w * s.h, 0xA5A5A5A5);
  srand(seed);
  RenderStereogram(&s.state, out.data(), s.w, s.h);
  *next = rand();
  return out;
}

std::vector<DWORD> RenderReference(const Scene& s, unsigned seed, int* next) {
  std::vector<DWORD> out((size_t)s.w * s.h, 0x5A5A5A5A);
  srand(seed);
  ReferenceRender(s.state, out.data(), s.w, s.h);
  *next = rand();
  return out;
}

enum class Fill { Noise, NoisyChannels, Runs, Ramps, BuiltIn };

void FillDepth(Scene& s, Fill fill, std::mt19937& gen) {
  std::uniform_int_distribution<int> byte(0, 255);
  switch (fill) {
    case Fill::Noise:
      for (DWORD& px : s.depth) px = (DWORD)byte(gen) * 0x010101u;
      break;
    case Fill::NoisyChannels:
      // Only the low byte is depth; the other channels and the top byte must not matter.
      for (DWORD& px : s.depth) px = (DWORD)gen();
      break;
    case Fill::Runs: {
      std::uniform_int_distribution<int> len(1, 160);
      size_t i = 0;
      while (i < s.depth.size()) {
        const DWORD g = (DWORD)byte(gen) * 0x010101u;
        for (int n = len(gen); n > 0 && i < s.depth.size(); --n) s.depth[i++] = g;
      }
      break;
    }
    case Fill::Ramps:
      for (int r = 0; r < s.h; ++r) {
        const int step = 1 + byte(gen) % 7;
        for (int x = 0; x < s.w; ++x) {
          int g = (x * step + r) % 512;
          if (g > 255) g = 511 - g;
          s.depth[(size_t)r * s.w + x] = (DWORD)g * 0x010101u;
        }
      }
      break;
    case Fill::BuiltIn:
      MakeDefaultDepth(s.depth.data(), s.w, s.h);
      break;
  }
}

// The bit-exact tests run once per form of the pass that this processor has, each form
// allowed wherever its bounds let it run, so that a machine with AVX-512 also checks the
// AVX2 form that machines without it run at every setting.
class AppRenderForms : public ::testing::TestWithParam<RenderForm> {
 protected:
  void SetUp() override {
    if (!UseRenderFormsUpTo(GetParam())) GTEST_SKIP() << "this processor lacks the form";
  }
  void TearDown() override { UseRenderFormsUpTo(RenderForm::Avx512); }
};

INSTANTIATE_TEST_SUITE_P(EachForm, AppRenderForms,
                         ::testing::Values(RenderForm::Scalar, RenderForm::Avx2,
                                           RenderForm::Avx512),
                         [](const ::testing::TestParamInfo<RenderForm>& info) {
                           return ::testing::PrintToString(info.param);
                         });

TEST_P(AppRenderForms, MatchesTheReferenceBitForBit) {
  std::mt19937 gen(20261220);
  const int widths[] = {1, 2, 57, 58, 59, 75, 76, 77, 99, 100, 101, 150, 333, 960, 2048};
  const Fill fills[] = {Fill::Noise, Fill::NoisyChannels, Fill::Runs, Fill::Ramps, Fill::BuiltIn};
  int cases = 0;
  for (int w : widths) {
    for (Fill fill : fills) {
      for (bool invert : {false, true}) {
        Scene s(w, 1 + (int)(gen() % 9), invert);
        FillDepth(s, fill, gen);
        const unsigned seed = gen();
        int nextFast = 0, nextRef = 0;
        const std::vector<DWORD> fast = Render(s, seed, &nextFast);
        const std::vector<DWORD> ref = RenderReference(s, seed, &nextRef);
        ASSERT_EQ(fast, ref) << "width " << w << " fill " << (int)fill << " invert " << invert;
        ASSERT_EQ(nextFast, nextRef) << "a different number of draws, width " << w;
        for (DWORD px : fast) ASSERT_EQ(px, (px & 0xFF) * 0x010101u);
        ++cases;
      }
    }
  }
  EXPECT_EQ(cases, 150);
}

// Periods and divisors other than the fixed ones change which form of the pass runs (a
// shift computed or looked up, separations below a vector's width, shifts too wide for a
// window of sources); every form must still match the reference. Each bound of that choice
// has a case just past it, with its inverted twin: {101, 4} and {120, 4} have shifts of 25
// and 29, too wide for the window of sources; {100, 6} an even divisor that is no power of
// two; {8, 2} and {8, 4} separations of 5 and 7, below a vector's eight lanes; {23, 2} a
// period below the window's 24 columns.
TEST_P(AppRenderForms, OtherPeriodsAndDivisorsMatchTheReference) {
  struct Params {
    int period, div;
  };
  const Params params[] = {{100, 5}, {100, 3}, {200, 4}, {64, 8},   {30, 2},  {24, 1},
                           {8, 1},   {1, 1},   {33, 7},  {400, 16}, {101, 4}, {120, 4},
                           {100, 6}, {8, 2},   {8, 4},   {23, 2}};
  const int widths[] = {1, 7, 8, 9, 63, 64, 65, 333, 1000};
  const Fill fills[] = {Fill::Noise, Fill::Runs, Fill::BuiltIn};
  std::mt19937 gen(7031);
  for (const Params& p : params) {
    for (int w : widths) {
      for (Fill fill : fills) {
        for (bool invert : {false, true}) {
          Scene s(w, 1 + (int)(gen() % 5), invert);
          s.state.period = p.period;
          s.state.depth_div = p.div;
          FillDepth(s, fill, gen);
          const unsigned seed = gen();
          int nextFast = 0, nextRef = 0;
          const std::vector<DWORD> fast = Render(s, seed, &nextFast);
          const std::vector<DWORD> ref = RenderReference(s, seed, &nextRef);
          ASSERT_EQ(fast, ref) << "period " << p.period << " div " << p.div << " width " << w
                               << " fill " << (int)fill << " invert " << invert;
          ASSERT_EQ(nextFast, nextRef) << "a different number of draws, period " << p.period;
        }
      }
    }
  }
}

// Repeat distance of a uniform depth: the first `sep` pixels of a row are fresh dots, every
// later pixel repeats the one `sep` to its left.
TEST(AppRender, UniformDepthRepeatsWithTheExpectedSeparation) {
  struct Case {
    DWORD grey;
    bool invert;
    int sep;
  };
  const Case cases[] = {{0, false, 100}, {0, true, 58},    {255, false, 76},
                        {255, true, 76}, {128, false, 88}, {128, true, 67}};
  for (const Case& c : cases) {
    Scene s(500, 3, c.invert);
    for (DWORD& px : s.depth) px = c.grey * 0x010101u;
    int next = 0;
    const std::vector<DWORD> out = Render(s, 7, &next);
    // The fresh dots are the generator's draws, in scan order.
    srand(7);
    for (int r = 0; r < s.h; ++r) {
      const DWORD* row = out.data() + (size_t)r * s.w;
      for (int x = 0; x < c.sep; ++x) {
        ASSERT_EQ(row[x], ((DWORD)rand() & 0xFF) * 0x010101u) << "fresh dot " << x;
      }
      for (int x = c.sep; x < s.w; ++x) ASSERT_EQ(row[x], row[x - c.sep]) << "column " << x;
    }
    EXPECT_EQ(next, rand()) << "draws beyond one per fresh dot, grey " << c.grey;
  }
}

// A step from bright to dark: the shift falls by 24, so 24 fresh dots follow the step.
TEST(AppRender, FallingShiftGivesFreshDotsAfterTheStep) {
  Scene s(700, 1, false);
  for (int x = 0; x < s.w; ++x) s.depth[x] = x < 300 ? 0xFFFFFFu : 0;
  int next = 0;
  const std::vector<DWORD> out = Render(s, 99, &next);
  srand(99);
  for (int x = 0; x < s.w; ++x) {
    if (x < 76 || (x >= 300 && x < 324)) {
      ASSERT_EQ(out[x], ((DWORD)rand() & 0xFF) * 0x010101u) << "column " << x;
    } else {
      ASSERT_EQ(out[x], out[x - (x < 300 ? 76 : 100)]) << "column " << x;
    }
  }
  EXPECT_EQ(next, rand());
}

TEST(AppRender, RecreateGivesNewDotsOverTheSameStructure) {
  Scene s(640, 40, true);
  MakeDefaultDepth(s.depth.data(), s.w, s.h);
  std::vector<DWORD> first(s.depth.size()), second(s.depth.size()), scratch(s.depth.size());
  std::vector<long> source(s.depth.size());
  ReferenceRender(s.state, scratch.data(), s.w, s.h, &source);
  srand(1234);
  RenderStereogram(&s.state, first.data(), s.w, s.h);
  RenderStereogram(&s.state, second.data(), s.w, s.h);  // the sequence goes on
  EXPECT_NE(first, second);
  size_t copies = 0;
  for (size_t i = 0; i < source.size(); ++i) {
    if (source[i] < 0) continue;
    ++copies;
    ASSERT_EQ(first[i], first[source[i]]) << "pixel " << i;
    ASSERT_EQ(second[i], second[source[i]]) << "pixel " << i;
  }
  EXPECT_GT(copies, source.size() / 2);
}

TEST(AppRender, RowsNarrowerThanAnySeparationAreAllFresh) {
  for (bool invert : {false, true}) {
    Scene s(57, 4, invert);
    MakeDefaultDepth(s.depth.data(), s.w, s.h);
    int next = 0;
    const std::vector<DWORD> out = Render(s, 5, &next);
    srand(5);
    for (DWORD px : out) ASSERT_EQ(px, ((DWORD)rand() & 0xFF) * 0x010101u);
    EXPECT_EQ(next, rand());
  }
}

TEST(AppRender, BadArgumentsWriteNothingAndDrawNothing) {
  Scene s(10, 2, false);
  std::vector<DWORD> out(20, 0x77777777);
  CGPlexidoscope noDepth;
  struct Call {
    const CGPlexidoscope* st;
    DWORD* out;
    int w, h;
  };
  const Call calls[] = {{nullptr, out.data(), 10, 2},
                        {&noDepth, out.data(), 10, 2},
                        {&s.state, nullptr, 10, 2},
                        {&s.state, out.data(), 0, 2},
                        {&s.state, out.data(), 10, -1}};
  for (const Call& c : calls) {
    srand(3);
    RenderStereogram(c.st, c.out, c.w, c.h);
    const int after = rand();
    srand(3);
    EXPECT_EQ(after, rand());
  }
  for (DWORD px : out) EXPECT_EQ(px, 0x77777777u);
}

TEST(AppRender, UnusableParametersGiveNoiseNotACrash) {
  for (int div : {0, -4}) {
    Scene s(200, 2, true);
    s.state.depth_div = div;
    std::vector<DWORD> out(s.depth.size(), 0xFFFFFFFF);
    RenderStereogram(&s.state, out.data(), s.w, s.h);
    for (DWORD px : out) ASSERT_EQ(px, (px & 0xFF) * 0x010101u);
  }
}

}  // namespace
