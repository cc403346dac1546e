// The console window as a program sees it on a terminal: what it draws reaches the
// terminal as half blocks, and only the cells that changed are written again.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "helper_process.h"
#include "pty_fixture.h"
#include "screen_model.h"

namespace plx::console {
namespace {

using namespace testing;

constexpr char kHalfBlock[] = "\xe2\x96\x80";

size_t Count(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t pos = s.find(what); pos != std::string::npos; pos = s.find(what, pos + 1)) ++n;
  return n;
}

class ConsoleWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty_.ok());
    status_ = TempPath("window_status");
    pid_ = SpawnOnTerminal(pty_.slave(), {PLX_CONSOLE_FILL, "3366cc", status_});
    ASSERT_GT(pid_, 0);
    ASSERT_TRUE(WaitForLine(status_, "ready")) << ReadFile(status_);
    // 80 x 24 cells without a pixel size: 8 x 16 pixels a cell, so 640 x 384.
    ASSERT_TRUE(WaitForLine(status_, "client 640x384")) << ReadFile(status_);
  }
  void TearDown() override {
    ::kill(pid_, SIGKILL);
    WaitChild(pid_);
    std::remove(status_.c_str());
  }

  // Sends a command and returns what the terminal received until it went quiet.
  std::string Command(const std::string& line, int nth_filled) {
    pty_.Take();
    pty_.Type(line + "\n");
    std::string word = "filled";
    EXPECT_TRUE(WaitForNth(word, nth_filled)) << ReadFile(status_);
    pty_.Settle(400);
    return pty_.Take();
  }

  bool WaitForNth(const std::string& word, int n) {
    for (int i = 0; i < 400; ++i) {
      if (static_cast<int>(Count(ReadFile(status_), word + "\n")) >= n) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  Pty pty_{80, 24};
  std::string status_;
  pid_t pid_ = -1;
};

TEST_F(ConsoleWindow, WritesOnlyTheCellsThatChanged) {
  // The first picture (perhaps after a black one, drawn before the fill): every cell in
  // the filled colour.
  ASSERT_TRUE(pty_.ReadUntil("\x1b[24;1H"));
  pty_.Settle(400);
  std::string first = pty_.Take();
  ScreenModel screen(80, 24);
  ASSERT_TRUE(screen.Apply(first)) << screen.error();
  EXPECT_EQ(screen.cells(), std::vector<Cell>(80 * 24, Cell{0x3366cc, 0x3366cc}));

  // The same colour again leaves the framebuffer as it was: nothing is written.
  std::string same = Command("fill 3366cc", 1);
  EXPECT_EQ(Count(same, kHalfBlock), 0u) << same.size() << " bytes";

  // An 8 x 8 block at the top left is the upper half of the first cell only.
  std::string one = Command("rect 0 0 8 8 ff0000", 2);
  EXPECT_EQ(Count(one, kHalfBlock), 1u);
  EXPECT_NE(one.find("\x1b[1;1H"), std::string::npos);
  EXPECT_NE(one.find("38;2;255;0;0"), std::string::npos);
  EXPECT_NE(one.find("48;2;51;102;204"), std::string::npos) << "the lower half is unchanged";

  // Half a half cell averages: 4 of the 8 columns of the lower half of the cell in row 10,
  // column 2 (pixels 16..23 x 168..175).
  std::string avg = Command("rect 16 168 20 176 ffffff", 3);
  EXPECT_EQ(Count(avg, kHalfBlock), 1u);
  EXPECT_NE(avg.find("\x1b[11;3H"), std::string::npos) << avg.size();
  // (51 + 255) / 2 = 153, (102 + 255) / 2 = 178.5, (204 + 255) / 2 = 229.5, rounded
  EXPECT_NE(avg.find("48;2;153;179;230"), std::string::npos);
}

}  // namespace
}  // namespace plx::console
