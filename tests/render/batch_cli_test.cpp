// plexidoscope-render on batches and faults: clashes found by any name, a memory budget,
// memory running out, endless lists and inputs, signals, the system's own error texts,
// pipes and names that are not UTF-8.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "budget.h"
#include "cli_harness.h"
#include "picture.h"

namespace {

using namespace clitest;

class BatchCli : public ScratchTest {};

bool Sanitized() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return true;
#else
  return false;
#endif
}

TEST_F(BatchCli, AnOutputIsRefusedWhicheverNameReachesAnInputOrTheTexture) {
  WriteDomePng(P("a.png"), 140, 20);
  WriteDomePng(P("t.png"), 8, 8);
  fs::create_directories(P("sub"));
  fs::create_directories(P("out"));
  WriteDomePng(P("sub/a.png"), 130, 20);
  fs::create_symlink("a.png", P("link.png"));
  fs::create_hard_link(P("a.png"), P("hard.png"));
  fs::create_symlink("t.png", P("tlink.png"));
  struct Case {
    std::string args, message;
  } cases[] = {
      {"a.png -o ./a.png", "would replace the input"},
      {"a.png -o " + Quote(P("a.png")), "would replace the input"},
      {"./sub/../a.png -o a.png", "would replace the input"},
      {"a.png -o link.png", "would replace the input"},
      {"a.png -o hard.png", "would replace the input"},
      {"--texture t.png a.png -o t.png", "would replace the texture"},
      {"--texture t.png a.png -o tlink.png", "would replace the texture"},
      {"a.png sub/a.png -o out", "is also that of a.png"},
      {"--seed 1 a.png sub/a.png -o sub/", "is the input sub/a.png"},
  };
  const std::string a = Slurp(P("a.png")), t = Slurp(P("t.png")), sub = Slurp(P("sub/a.png"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Outcome r = Shell("$R " + c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(Slurp(P("a.png")), a);
    EXPECT_EQ(Slurp(P("t.png")), t);
    EXPECT_EQ(Slurp(P("sub/a.png")), sub);
  }
  // The first of two inputs onto one output is still rendered.
  EXPECT_EQ(Listing(P("out")), std::vector<std::string>{"a.png"});
}

TEST(MemoryBudget, SharesNeverPassTheBudget) {
  const uint64_t budget = 1000;
  render::MemoryBudget shares(budget, 8);
  std::atomic<uint64_t> held{0}, worst{0};
  std::vector<std::thread> threads;
  for (int id = 0; id < 8; ++id) {
    threads.emplace_back([&, id] {
      for (int round = 0; round < 200; ++round) {
        const uint64_t want = 100 + (uint64_t)((id * 37 + round * 11) % 400);
        shares.Hold(id, want, [] {});
        const uint64_t now = held.fetch_add(want) + want;
        uint64_t seen = worst.load();
        while (now > seen && !worst.compare_exchange_weak(seen, now)) {
        }
        std::this_thread::yield();
        held.fetch_sub(want);
        shares.Set(id, 0);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_LE(worst.load(), budget);
  EXPECT_LE(shares.PeakHeld(), budget);
}

TEST(MemoryBudget, SharesThatFitAreHeldAtOnce) {
  // Three workers each hold a third of the budget and wait for each other while they hold
  // it: a budget that made the work serial would never let them all meet.
  render::MemoryBudget shares(300, 3);
  std::mutex lock;
  std::condition_variable met;
  int holding = 0;
  std::vector<std::thread> threads;
  for (int id = 0; id < 3; ++id) {
    threads.emplace_back([&, id] {
      shares.Hold(id, 100, [] {});
      std::unique_lock<std::mutex> hold(lock);
      ++holding;
      met.notify_all();
      met.wait_for(hold, std::chrono::seconds(30), [&] { return holding == 3; });
      hold.unlock();
      shares.Set(id, 0);
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(holding, 3);
  EXPECT_EQ(shares.PeakHeld(), 300u);
}

TEST(MemoryBudget, AJobLargerThanTheBudgetRunsAloneAndOthersGiveBackWhatTheyKeep) {
  render::MemoryBudget shares(100, 3);
  shares.Set(0, 40);  // worker 0 keeps buffers between jobs
  std::atomic<bool> bigHeld{false}, released{false};
  std::thread big([&] {
    shares.Hold(1, 250, [] {});
    bigHeld = true;
  });
  // Worker 0 asks for more than fits beside the big job's wait: it gives back what it keeps.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(bigHeld.load());  // worker 0's 40 is still held
  std::thread small([&] { shares.Hold(0, 90, [&] { released = true; }); });
  small.join();  // 90 fits once worker 0's own 40 is counted as given back
  EXPECT_FALSE(released.load());
  shares.Set(0, 0);
  big.join();
  EXPECT_TRUE(bigHeld.load());
  std::atomic<bool> afterBig{false};
  std::thread third([&] {
    shares.Hold(2, 10, [] {});
    afterBig = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(afterBig.load());  // nothing runs beside a job larger than the budget
  shares.Set(1, 0);
  third.join();
  EXPECT_TRUE(afterBig.load());
  EXPECT_EQ(shares.PeakHeld(), 250u);
}

TEST(PixelBuffer, AFailedGrowthLeavesTheOldBufferWhole) {
  render::PixelBuffer buffer;
  buffer.Resize(16);
  for (size_t i = 0; i < 16; ++i) buffer[i] = (DWORD)i * 3;
  const DWORD* before = buffer.data();
  // More than memory can address: refused before any allocation, sanitized or not.
  EXPECT_THROW(buffer.Resize(SIZE_MAX / 2), std::bad_alloc);
  EXPECT_EQ(buffer.data(), before);
  EXPECT_EQ(buffer.size(), 16u);
  for (size_t i = 0; i < 16; ++i) EXPECT_EQ(buffer[i], (DWORD)i * 3);
  buffer.Resize(8);
  EXPECT_EQ(buffer.data(), before);
}

TEST_F(BatchCli, RunningOutOfMemoryFailsOnlyTheInputsThatNeedIt) {
  if (Sanitized()) GTEST_SKIP() << "sanitizers reserve more address space than the limit";
  // A built-in map of 8192 x 4096 needs about 400 MiB of address space to render; the small
  // pictures a few.
  WriteDomePng(P("small1.png"), 128, 64);
  WriteDomePng(P("small2.png"), 128, 64);
  fs::create_directories(P("out"));
  const std::string inputs = " --builtin 8192x4096 small1.png --builtin 8190x4096 small2.png";
  // With a budget larger than the limit allows, the big pictures' memory runs out.
  const Outcome r = Shell("ulimit -v 300000; $R -j 4 --memory 64G -o out" + inputs);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("--builtin 8192x4096: not enough memory"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("--builtin 8190x4096: not enough memory"), std::string::npos) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
  EXPECT_EQ(Listing(P("out")), (std::vector<std::string>{"small1.png", "small2.png"}));
  // The default budget heeds the limit: the big pictures wait for each other and render.
  fs::remove_all(P("out"));
  fs::create_directories(P("out"));
  const Outcome fits = Shell("ulimit -v 1200000; $R -j 4 -o out" + inputs);
  EXPECT_EQ(fits.status, 0) << fits.err;
  EXPECT_EQ(Listing(P("out")).size(), 4u);
}

TEST_F(BatchCli, ListLinesThatNoPathCanBeFailAlone) {
  WriteDomePng(P("a.png"), 130, 20);
  WriteDomePng(P("b.png"), 130, 20);
  fs::create_directories(P("out"));
  {
    std::ofstream list(P("list"), std::ios::binary);
    list << "a.png\n" << std::string(5000, 'x') << "\n" << std::string("bad\0name", 8) << "\nb.png";
  }
  const Outcome r = Shell("$R --files-from list -o out");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("list: line 2: longer than a path can be"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("list: line 3: holds a zero byte"), std::string::npos) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
  EXPECT_EQ(Listing(P("out")), (std::vector<std::string>{"a.png", "b.png"}));
}

TEST_F(BatchCli, EndlessInputsAreRefusedWithoutBeingStored) {
  fs::create_directories(P("tmp"));
  fs::create_directories(P("out"));
  // Bytes that are no picture are refused from their head; a picture's head followed by
  // more than the reader's limit is refused as the limit is passed. Nothing of either is
  // written anywhere.
  WriteDomePng(P("a.png"), 130, 20);
  const struct {
    std::string feed, line;
  } streams[] = {{"head -c 600M /dev/zero", "-: not an image the reader knows"},
                 {"(cat a.png; head -c 600M /dev/zero)", "-: larger than the reader's limit of 512 MiB"}};
  for (const auto& c : streams) {
    SCOPED_TRACE(c.feed);
    const Outcome big = Shell(c.feed + " | TMPDIR=$PWD/tmp $R - -o out/x.png");
    EXPECT_EQ(big.status, 1);
    EXPECT_EQ(big.err, "plexidoscope-render: " + c.line + "\n");
    EXPECT_TRUE(Listing(P("tmp")).empty());
    EXPECT_TRUE(Listing(P("out")).empty());
  }
  // A list without line ends is given up at the limit.
  const Outcome list = Shell("timeout 60 $R --files-from /dev/zero -o out");
  EXPECT_EQ(list.status, 1);
  EXPECT_NE(list.err.find("/dev/zero: line 1: no line end"), std::string::npos) << list.err;
}

TEST_F(BatchCli, AnInterruptedBatchLeavesNoFileOfOurs) {
  fs::create_directories(P("in"));
  WriteDomePng(P("in/d000.png"), 1024, 1024);
  for (int i = 1; i < 300; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "in/d%03d.png", i);
    fs::create_hard_link(P("in/d000.png"), P(name));
  }
  const struct {
    const char* name;
    int number;
  } signals[] = {{"INT", SIGINT}, {"TERM", SIGTERM}, {"HUP", SIGHUP}, {"KILL", SIGKILL}};
  for (const auto& s : signals) {
    SCOPED_TRACE(s.name);
    fs::remove_all(P("out"));
    fs::create_directories(P("out"));
    // The signal comes once some pictures are written and others are on their way. With job
    // control on, the background program does not start with SIGINT ignored.
    const Outcome r = Shell(
        // A run ended by a signal leaves its threads unjoined, by design: not a leak to
        // report where the program runs under ThreadSanitizer.
        "export TSAN_OPTIONS=\"$TSAN_OPTIONS:report_thread_leaks=0\"\n"
        "set -m; $R -j 2 -o out in/*.png & pid=$!\n"
        "for i in $(seq 1 2000); do [ -n \"$(ls out)\" ] && break; sleep 0.005; done\n"
        "kill -" + std::string(s.name) + " $pid; wait $pid; echo $?");
    EXPECT_EQ(r.out, std::to_string(128 + s.number) + "\n") << r.err;
    const std::vector<std::string> names = Listing(P("out"));
    EXPECT_FALSE(names.empty());
    EXPECT_LT(names.size(), 300u) << "the batch ended before the signal";
    for (const std::string& n : names) {
      EXPECT_NE(n[0], '.') << n;
      EXPECT_EQ(n.substr(n.size() - 4), ".png") << n;
    }
  }
}

TEST_F(BatchCli, ReasonsAreTheSystemsOwnTexts) {
  WriteDomePng(P("a.png"), 130, 20);
  fs::create_directories(P("folder.png"));
  fs::create_symlink("loop.png", P("loop.png"));
  fs::create_directories(P("out/a.png"));  // a folder where the picture would go
  struct Case {
    std::string args, line;
  } cases[] = {
      {"missing.png -o x.png", "missing.png: No such file or directory"},
      {"folder.png -o x.png", "folder.png: Is a directory"},
      {"loop.png -o x.png", "loop.png: Too many levels of symbolic links"},
      {"a.png/b.png -o x.png", "a.png/b.png: Not a directory"},
      {"a.png -o /dev/full", "/dev/full: No space left on device"},
      {"a.png -o out", "out/a.png: Is a directory"},
      {"a.png -o nowhere/x.png", "nowhere: No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Outcome r = Shell("$R " + c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "plexidoscope-render: " + c.line + "\n");
  }
  // Without the right to read, as a user without root's rights would meet it.
  fs::copy_file(P("a.png"), P("secret.png"));
  fs::permissions(P("secret.png"), fs::perms::owner_write);
  fs::permissions(dir_, fs::perms::all);
  const std::string as = geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
  const Outcome denied = Shell(as + "$R secret.png -o - > /dev/null");
  EXPECT_EQ(denied.err, "plexidoscope-render: secret.png: Permission denied\n");
}

TEST_F(BatchCli, PipesAreReadWholeAsFilesAre) {
  WriteDomePng(P("a.png"), 190, 40);
  const Outcome r = Shell(
      "$R --seed 4 a.png -o plain.pam\n"
      "mkfifo fifo; (cat a.png > fifo &)\n"
      "$R --seed 4 fifo -o fifo.pam\n"
      "$R --seed 4 <(cat a.png) -o substituted.pam\n"
      "cat a.png | $R --seed 4 /dev/stdin -o stdin.pam\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string want = Slurp(P("plain.pam"));
  ASSERT_FALSE(want.empty());
  for (const char* name : {"fifo.pam", "substituted.pam", "stdin.pam"})
    EXPECT_EQ(Slurp(P(name)), want) << name;
}

TEST_F(BatchCli, NamesThatAreNotUtf8AreReadAndWrittenAsTheyStand) {
  const std::string name = "d\xff\xfe";
  WriteDomePng(P(name + ".png"), 130, 20);
  fs::create_directories(P("out"));
  const Outcome r = Shell("$R " + Quote(name + ".png") + " -o out");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Listing(P("out")), std::vector<std::string>{name + ".png"});
}

TEST_F(BatchCli, StandardOutputTakesTheFormatAsked) {
  WriteDomePng(P("a.png"), 150, 30);
  const Outcome file = Shell("$R --seed 9 a.png -o a-out.png && $R --seed 9 a.png -o a-out.pgm");
  ASSERT_EQ(file.status, 0) << file.err;
  const struct {
    std::string flags, same;
  } cases[] = {{"", ""}, {"--format png", "a-out.png"}, {"--format pgm", "a-out.pgm"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    const Outcome r = Shell("$R --seed 9 " + c.flags + " a.png -o -");
    ASSERT_EQ(r.status, 0) << r.err;
    if (c.same.empty()) {
      EXPECT_EQ(r.out.rfind("P7\n", 0), 0u);
    } else {
      EXPECT_EQ(r.out, Slurp(P(c.same)));
    }
  }
}

// Black-and-white dots go into the smaller of a 1-bit and an 8-bit grey PNG (which one
// depends on how the repeats compress); either way the file holds exactly the picture.
TEST_F(BatchCli, BlackAndWhitePngsHoldExactlyTheirTwoLevels) {
  WriteDomePng(P("dome.png"), 1024, 300);
  const struct {
    std::string input;
    int w, h;
  } cases[] = {{"--builtin 301x77", 301, 77}, {"dome.png", 1024, 300}};
  std::vector<int> depths;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const Outcome r = Shell("$R --seed 5 --dots bw " + c.input + " -o bw.png && $R --seed 5 --dots bw " +
                            c.input + " -o bw.pgm && pngtopam bw.png | pamdepth 255 | pamtopnm > back.pgm");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string png = Slurp(P("bw.png"));
    ASSERT_GT(png.size(), 33u);
    EXPECT_EQ((int)(unsigned char)png[25], 0);  // greyscale
    depths.push_back((unsigned char)png[24]);
    const std::string want = Slurp(P("bw.pgm")), got = Slurp(P("back.pgm"));
    const size_t samples = (size_t)c.w * c.h;
    ASSERT_GE(want.size(), samples);
    ASSERT_GE(got.size(), samples);
    EXPECT_EQ(got.substr(got.size() - samples), want.substr(want.size() - samples));
  }
  // The small built-in map's repeats are few: a bit a pixel is the smaller file.
  EXPECT_EQ(depths[0], 1);
}

}  // namespace
