// The writer's choice of encoders: one a core for large pictures, fewer when the memory
// would not hold them or the video has fewer chunks, none side by side where chunks do not
// pay (small pictures, one core, containers without them).
#include "chunk_layout.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using video::ChunkLayout;
using video::Container;
using video::WriterSettings;

WriterSettings Video(Container container, int width, int height, int64_t frames) {
  WriterSettings s;
  s.container = container;
  s.width = width;
  s.height = height;
  s.expectedFrames = frames;
  return s;
}

struct LayoutCase {
  const char* name;
  WriterSettings settings;
  int cores;
  bool chunked;
  int encoders;
  int threads;
  int chunkFrames;
};

void PrintTo(const LayoutCase& c, std::ostream* os) {
  *os << c.name;
}

WriterSettings With(WriterSettings s, void (*change)(WriterSettings*)) {
  change(&s);
  return s;
}

class ChunkLayouts : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(ChunkLayouts, AreChosen) {
  const LayoutCase& c = GetParam();
  const ChunkLayout layout = video::ChooseChunkLayout(c.settings, c.cores);
  EXPECT_EQ(layout.chunked, c.chunked);
  EXPECT_EQ(layout.threads, c.threads);
  if (!c.chunked) return;
  EXPECT_EQ(layout.encoders, c.encoders);
  EXPECT_EQ(layout.chunkFrames, c.chunkFrames);
}

INSTANTIATE_TEST_SUITE_P(
    Videos, ChunkLayouts,
    ::testing::Values(
        LayoutCase{"hd_mp4_one_encoder_a_core", Video(Container::kMp4, 1920, 1080, 240), 15, true,
                   15, 1, 8},
        // VP9: encoders of three threads.
        LayoutCase{"hd_webm_length_unknown", Video(Container::kWebm, 1920, 1080, -1), 15, true, 5,
                   3, 8},
        LayoutCase{"still_dots_longer_chunks",
                   With(Video(Container::kMp4, 1920, 1080, 240),
                        [](WriterSettings* s) { s->framesAlike = true; }),
                   15, true, 15, 1, 16},
        // Five chunks: five encoders, the cores shared among them up to three each.
        LayoutCase{"short_video_fewer_encoders", Video(Container::kMp4, 1920, 1080, 40), 15, true,
                   5, 3, 8},
        // Three chunks: fewer encoders than pay.
        LayoutCase{"three_chunks_one_encoder", Video(Container::kMp4, 1920, 1080, 24), 15, false, 0,
                   0, 0},
        LayoutCase{"fewer_cores_than_one_encoder_keeps_busy",
                   Video(Container::kMp4, 1920, 1080, 240), 4, false, 0, 0, 0},
        LayoutCase{"one_chunk_one_encoder", Video(Container::kMp4, 1920, 1080, 5), 15, false, 0, 0,
                   0},
        LayoutCase{"small_picture", Video(Container::kMp4, 320, 240, 240), 15, false, 0, 0, 0},
        LayoutCase{"one_core", Video(Container::kMp4, 1920, 1080, 240), 1, false, 0, 0, 0},
        LayoutCase{"lossless_has_no_chunks", Video(Container::kMkv, 1920, 1080, 240), 15, false, 0,
                   0, 0},
        LayoutCase{"gif_has_no_chunks", Video(Container::kGif, 1920, 1080, 240), 15, false, 0, 0,
                   0},
        LayoutCase{"chunks_refused",
                   With(Video(Container::kMp4, 1920, 1080, 240),
                        [](WriterSettings* s) {
                          s->chunkFrames = -1;
                          s->threads = 6;
                        }),
                   15, false, 0, 6, 0},
        // Forced on a small picture, as the tests force them, even on one core.
        LayoutCase{
            "forced_chunks_small_picture",
            With(Video(Container::kMp4, 64, 48, 40), [](WriterSettings* s) { s->chunkFrames = 4; }),
            1, true, 1, 1, 4},
        // One encoder then, on the threads whose state fits (libx264: 48 + 22 a thread
        // bytes a pixel): two.
        LayoutCase{"memory_for_none_side_by_side",
                   With(Video(Container::kMp4, 1920, 1080, 240),
                        [](WriterSettings* s) { s->memoryBudget = 200u << 20; }),
                   15, false, 0, 2, 0},
        LayoutCase{"memory_for_no_thread_still_one",
                   With(Video(Container::kMp4, 1920, 1080, 240),
                        [](WriterSettings* s) { s->memoryBudget = 16u << 20; }),
                   15, false, 0, 1, 0},
        LayoutCase{"memory_enough_for_one_on_every_core",
                   With(Video(Container::kMp4, 320, 240, 240),
                        [](WriterSettings* s) { s->memoryBudget = 200u << 20; }),
                   15, false, 0, 0, 0},
        LayoutCase{"lossless_ignores_the_budget",
                   With(Video(Container::kMkv, 1920, 1080, 240),
                        [](WriterSettings* s) { s->memoryBudget = 16u << 20; }),
                   15, false, 0, 0, 0}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

// Under a budget, the most encoders that fit it: one more would not.
TEST(ChunkLayoutBudget, TakesTheMostEncodersThatFit) {
  for (uint64_t budget : {uint64_t{1200} << 20, uint64_t{3} << 29, uint64_t{2} << 30}) {
    SCOPED_TRACE(budget >> 20);
    WriterSettings s = Video(Container::kMp4, 1920, 1080, 240);
    s.memoryBudget = budget;
    const ChunkLayout layout = video::ChooseChunkLayout(s, 15);
    ASSERT_TRUE(layout.chunked);
    ASSERT_GT(layout.encoders, 1);
    ASSERT_LT(layout.encoders, 15);
    EXPECT_LE(video::ChunkedBytes(s, layout), budget);
    ChunkLayout more = layout;
    more.encoders += 1;
    more.threads = std::clamp(15 / more.encoders, 1, 3);
    EXPECT_GT(video::ChunkedBytes(s, more), budget);
    EXPECT_EQ(layout.threads, std::clamp(15 / layout.encoders, 1, 3))
        << "the cores shared among the encoders";
  }
}

}  // namespace
