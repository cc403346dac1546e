// The C run-time's generator: the platform's own sequence, one state for the process, and
// glibc's generator left alone.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "win32/windows.h"

// glibc's generator, reached from a file that does not include the platform's header.
int GlibcRand();
void GlibcSrand(unsigned int seed);

namespace {

// The first draws after each seed, worked out from the generator's rule
// (state = state * 214013 + 2531011 modulo 2^32, draw = (state >> 16) & 0x7FFF) on a
// calculator, not by this code.
struct Sequence {
  unsigned int seed;
  std::vector<int> draws;
};
const Sequence kSequences[] = {
    {1u, {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464}},
    {12345u, {7584, 19164, 25795, 22125, 5828, 23405, 27477, 5413, 29072, 23404}},
    {0u, {38, 7719, 21238}},
    {0xFFFFFFFFu, {35, 29739, 3374}},
};

TEST(CrtRand, DrawsFollowThePlatformsSequence) {
  for (const Sequence& s : kSequences) {
    srand(s.seed);
    for (size_t i = 0; i < s.draws.size(); ++i) {
      EXPECT_EQ(rand(), s.draws[i]) << "seed " << s.seed << ", draw " << i;
    }
  }
}

TEST(CrtRand, BothSpellingsReachTheSameGenerator) {
  std::srand(12345u);
  EXPECT_EQ(rand(), 7584);
  EXPECT_EQ(std::rand(), 19164);
  EXPECT_EQ(RAND_MAX, 0x7FFF);
}

TEST(CrtRand, StateTakenAndPutBackContinuesTheSequence) {
  srand(1u);
  EXPECT_EQ(rand(), 41);
  unsigned int s = _get_rand_state();
  s = _rand_next_state(s);
  EXPECT_EQ(_rand_value(s), 18467);
  _set_rand_state(s);
  EXPECT_EQ(rand(), 6334);
}

TEST(CrtRand, DrawsStayInRange) {
  srand(987654321u);
  int lowest = RAND_MAX, highest = 0;
  for (int i = 0; i < 200000; ++i) {
    const int r = rand();
    ASSERT_GE(r, 0);
    ASSERT_LE(r, RAND_MAX);
    lowest = r < lowest ? r : lowest;
    highest = r > highest ? r : highest;
  }
  // Both ends of the range are reached, so no bit of the draw is lost.
  EXPECT_EQ(lowest, 0);
  EXPECT_EQ(highest, RAND_MAX);
}

// The view seeds on the UI thread and draws on its draw thread.
TEST(CrtRand, ADrawThreadContinuesTheSequenceSeededBeforeItStarted) {
  srand(12345u);
  std::vector<int> got;
  std::thread t([&got] {
    for (int i = 0; i < 4; ++i) got.push_back(rand());
  });
  t.join();
  EXPECT_EQ(got, (std::vector<int>{7584, 19164, 25795, 22125}));
  EXPECT_EQ(rand(), 5828);
}

// Seeding or drawing from one generator does not move the other: a global replacement of
// glibc's rand would fail here.
TEST(CrtRand, GlibcsGeneratorIsNotTouched) {
  GlibcSrand(5u);
  std::vector<int> alone;
  for (int i = 0; i < 5; ++i) alone.push_back(GlibcRand());

  GlibcSrand(5u);
  srand(1u);
  std::vector<int> interleaved;
  for (int i = 0; i < 5; ++i) {
    interleaved.push_back(GlibcRand());
    EXPECT_EQ(rand(), kSequences[0].draws[i]) << "draw " << i;
  }
  EXPECT_EQ(interleaved, alone);
}

// Before any srand the state is 1. The check runs in a fresh process, since other tests of
// this program seed the generator.
TEST(CrtRandDeathTest, AProcessThatNeverSeedsStartsFromOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const int first = rand();
        const int second = rand();
        std::exit(first == 41 && second == 18467 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
