// End to end under Xvfb: a real window with a Japanese title and menu, its framebuffer on the
// screen, and keys from xdotool reaching an accelerator and a menu mnemonic.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Starts a private X server and a window program as child processes, then watches the program from
// outside through its redirected output, screenshots and synthetic keys. The fixture brings up the
// server in a temporary folder, and the test launches the program on that display and waits for
// its ready line before it touches the window. Nothing signals completion directly, so the steps
// poll with a deadline. Teardown ends whatever is still running and removes the folder.
bool exists(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0;
}

// Returns the child's pid, or -1 when fork fails. A failed exec shows only as exit status 127, so
// callers notice it through missing output.
pid_t spawn(const std::vector<std::string>& args, const std::string& out,
            const std::vector<std::string>& env = {}) {
  pid_t pid = fork();
  if (pid == 0) {
    // putenv keeps the pointer rather than a copy; the strings stay alive in the child's copy of
    // memory until exec.
    for (auto& e : env) putenv(const_cast<char*>(e.c_str()));
    if (!out.empty()) {
      FILE* f = freopen(out.c_str(), "w", stdout);
      (void)f;
    }
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    // _exit rather than exit, so the child neither runs the test process's exit handlers nor
    // flushes its copied stdio buffers.
    _exit(127);
  }
  return pid;
}

// Gives the command's standard output without trailing line ends. Failure to start and a command
// that prints nothing both give an empty string, which is how callers detect a missing tool or
// window.
std::string run(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[512];
  while (fgets(buf, sizeof buf, p)) out += buf;
  pclose(p);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

std::string slurp(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Tests the predicate at once and then about every 50 ms. The deadline is looked at only after a
// failed try, so a slow predicate can run past it.
template <class F>
bool wait_for(F pred, int ms = 20000) {
  auto end = Clock::now() + std::chrono::milliseconds(ms);
  while (!pred()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

class XvfbTest : public ::testing::Test {
 protected:
  // The values -1 and an empty folder name mean "not started": TearDown also runs after a skip or
  // a failed assertion in SetUp and must not act on them.
  int display = -1;
  pid_t xvfb = -1;
  pid_t program = -1;
  std::string dir;

  void SetUp() override {
    if (run("command -v Xvfb").empty() || run("command -v xdotool").empty() ||
        run("command -v import").empty())
      GTEST_SKIP() << "Xvfb, xdotool or ImageMagick is not installed";
    char tmpl[] = "/tmp/plx-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    // Xvfb picks a free display itself and tells its number through the pipe, so that tests
    // running at the same time never share a server.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    xvfb = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x1024x24",
                  "-nolisten", "tcp"},
                 dir + "/xvfb.log");
    // The parent's write end must go before the read loop; otherwise a server that dies without
    // writing a number would never produce end of file, and the loop would hang.
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    ASSERT_FALSE(number.empty()) << slurp(dir + "/xvfb.log");
    display = std::stoi(number);
    // The number can arrive before clients can connect, so the wait is for the server's socket to
    // appear.
    ASSERT_TRUE(wait_for([&] { return exists("/tmp/.X11-unix/X" + std::to_string(display)); }));
  }
  void TearDown() override {
    // The program goes before its server, and each is waited for so that no zombie stays behind.
    if (program > 0) {
      kill(program, SIGKILL);
      waitpid(program, nullptr, 0);
    }
    if (xvfb > 0) {
      kill(xvfb, SIGTERM);
      waitpid(xvfb, nullptr, 0);
    }
    if (!dir.empty()) run("rm -rf '" + dir + "'");
  }
  std::string x(const std::string& cmd) {
    return run("DISPLAY=:" + std::to_string(display) + " " + cmd + " 2>/dev/null");
  }
};

}  // namespace

TEST_F(XvfbTest, RealWindowShowsFramebufferAndTakesKeys) {
  const std::string title = "遠近を明るさで表現した画像 テスト";
  std::string out = dir + "/program.out";
  program =
      spawn({E2E_PROGRAM}, out, {"DISPLAY=:" + std::to_string(display), "QT_QPA_PLATFORM=xcb"});
  // The program flushes this line only after its painter thread has finished and the client size
  // is printed, so both can be relied on below.
  ASSERT_TRUE(wait_for([&] { return slurp(out).find("ready") != std::string::npos; }))
      << slurp(out);
  std::string id;
  ASSERT_TRUE(wait_for([&] {
    id = x("xdotool search --name 'テスト' | head -1");
    return !id.empty();
  }));
  EXPECT_EQ(x("xdotool getwindowname " + id), title);

  // The screen shows the framebuffer: the top half red, the bottom half blue.
  int cw = 0, ch = 0;
  std::string text = slurp(out);
  ASSERT_NE(text.find("client "), std::string::npos) << text;
  ASSERT_EQ(sscanf(text.c_str() + text.find("client "), "client %d %d", &cw, &ch), 2);
  std::string shot = dir + "/shot.png";
  QImage img;
  auto count = [&](QRgb want) {
    long n = 0;
    for (int yy = 0; yy < img.height(); ++yy)
      for (int xx = 0; xx < img.width(); ++xx) n += (img.pixel(xx, yy) & 0xFFFFFF) == want;
    return n;
  };
  long red = 0, blue = 0;
  ASSERT_TRUE(wait_for([&] {
    x("import -window root " + shot);
    if (!img.load(QString::fromStdString(shot))) return false;
    red = count(0xFF0000);
    blue = count(0x0000FF);
    // The program gives an odd row to the lower half: with a height of 301, red needs 150 rows and
    // blue 151. A screenshot taken too early fails here and is taken again.
    return red >= long(cw) * (ch / 2) && blue >= long(cw) * (ch - ch / 2);
  })) << "red "
      << red << " blue " << blue << " client " << cw << "x" << ch;
  EXPECT_LE(red, long(cw) * (ch / 2) + 50);  // the red area is the client's top half

  // Alt+? reaches the accelerator from the client area: WM_COMMAND 104, high word 1.
  x("xdotool key --clearmodifiers alt+question");
  ASSERT_TRUE(wait_for([&] { return slurp(out).find("command 104 1") != std::string::npos; }))
      << slurp(out);
  x("xdotool key --clearmodifiers alt+slash");
  // The first command line is still in the output, so only a second occurrence proves that this
  // key arrived too.
  ASSERT_TRUE(wait_for([&] {
    std::string s = slurp(out);
    size_t first = s.find("command 104 1");
    return first != std::string::npos && s.find("command 104 1", first + 1) != std::string::npos;
  })) << slurp(out);

  // Alt+F opens the file menu; X chooses its exit item: WM_COMMAND 105, high word 0.
  x("xdotool key --clearmodifiers alt+f");
  // An open menu prints nothing that could be polled, so a fixed pause lets it appear before the
  // mnemonic is sent.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  x("xdotool key x");
  ASSERT_TRUE(wait_for([&] { return slurp(out).find("command 105 0") != std::string::npos; }))
      << slurp(out);
  int status = 0;
  ASSERT_TRUE(wait_for([&] { return waitpid(program, &status, WNOHANG) == program; }));
  // The wait above already reaped the process; its pid may be reused, so TearDown must not signal
  // it.
  program = -1;
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
