// Start-up and idle cost of the real program under its own Xvfb.
//
//   RESULT startup ms=<median> ref_ms=<median> ratio=<median of pair ratios> lo= hi=
//     from the program's start to its first stereogram on screen, against a bare Qt
//     window's start to its first paint on screen plus one frame period (66 ms), in
//     interleaved pairs, program then reference (as in pairs.h); lo and hi are the 25th and
//     75th percentiles of the pair ratios.
//   RESULT idle cpu_percent=<percent of one core>
//     CPU used by the program over 20 s while it shows its stereogram at 15 frames/s.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "pairs.h"

extern char** environ;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// What is running, so that an interrupted benchmark leaves nothing behind.
volatile sig_atomic_t g_child = 0;
volatile sig_atomic_t g_xvfb = 0;

void OnSignal(int sig) {
  if (g_child > 0) kill((pid_t)g_child, SIGKILL);
  if (g_xvfb > 0) kill((pid_t)g_xvfb, SIGTERM);
  _exit(128 + sig);
}

pid_t Spawn(const std::vector<std::string>& args, const std::string& dir = "") {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  g_child = pid;
  return pid;
}

void Stop(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  if (g_child == pid) g_child = 0;
}

// Starts Xvfb on a free display; returns its pid and sets DISPLAY.
pid_t StartXvfb() {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const std::string fd = std::to_string(fds[1]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const char* argv[] = {"Xvfb",         "-displayfd", fd.c_str(), "-screen", "0",
                        "1280x1024x24", "-nolisten",  "tcp",      nullptr};
  pid_t pid = -1;
  posix_spawnp(&pid, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  char buf[32] = {};
  size_t n = 0;
  while (n + 1 < sizeof buf && read(fds[0], buf + n, 1) == 1 && buf[n] != '\n') ++n;
  close(fds[0]);
  buf[n] = 0;
  if (n == 0) {
    Stop(pid);
    return -1;
  }
  setenv("DISPLAY", (std::string(":") + buf).c_str(), 1);
  return pid;
}

// Reads a line through the middle of the screen, where both windows land.
std::vector<unsigned long> MiddleLine(Display* d) {
  const int w = 400;
  XImage* img = XGetImage(d, DefaultRootWindow(d), 440, 512, w, 1, AllPlanes, ZPixmap);
  std::vector<unsigned long> line;
  if (!img) return line;
  for (int x = 0; x < w; ++x) line.push_back(XGetPixel(img, x, 0) & 0xFFFFFF);
  XDestroyImage(img);
  return line;
}

bool IsGrey80(const std::vector<unsigned long>& line) {
  return !line.empty() &&
         std::all_of(line.begin(), line.end(), [](unsigned long p) { return p == 0x808080; });
}
bool IsStereogram(const std::vector<unsigned long>& line) {
  std::set<unsigned long> levels(line.begin(), line.end());
  bool grey = std::all_of(line.begin(), line.end(), [](unsigned long p) {
    return ((p >> 16) & 0xFF) == (p & 0xFF) && ((p >> 8) & 0xFF) == (p & 0xFF);
  });
  // A row repeats after 58 to 100 pixels, so it holds a few dozen distinct levels.
  return grey && levels.size() > 24;
}
bool IsBlack(const std::vector<unsigned long>& line) {
  return !line.empty() &&
         std::all_of(line.begin(), line.end(), [](unsigned long p) { return p == 0; });
}

// Milliseconds from the start of `args` until `shown` holds for the middle line, or -1.
template <typename Pred>
double TimeToScreen(Display* d, const std::vector<std::string>& args, const std::string& dir,
                    Pred shown, pid_t* pidOut = nullptr) {
  const auto t0 = Clock::now();
  const pid_t pid = Spawn(args, dir);
  double ms = -1;
  while (pid > 0) {
    if (shown(MiddleLine(d))) {
      ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
      break;
    }
    if (Clock::now() - t0 > std::chrono::seconds(30)) {
      if (std::getenv("PLX_BENCH_VERBOSE")) {
        const std::vector<unsigned long> line = MiddleLine(d);
        std::fprintf(stderr, "timeout: %zu pixels, %zu levels, %d, first %06lx %06lx %06lx\n",
                     line.size(), std::set<unsigned long>(line.begin(), line.end()).size(),
                     (int)IsStereogram(line), line.empty() ? 0 : line[0],
                     line.size() > 1 ? line[1] : 0, line.size() > 2 ? line[2] : 0);
      }
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (pidOut) {
    *pidOut = pid;
  } else {
    Stop(pid);
  }
  // Wait for the window to go before the next run.
  const auto t1 = Clock::now();
  while (!pidOut && !IsBlack(MiddleLine(d)) && Clock::now() - t1 < std::chrono::seconds(5)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return ms;
}

long CpuTicks(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  const size_t close = s.rfind(')');
  if (close == std::string::npos) return -1;
  // Fields after the command: state is field 3; utime and stime are fields 14 and 15.
  std::vector<std::string> fields;
  size_t pos = close + 2;
  while (pos < s.size()) {
    const size_t sp = s.find(' ', pos);
    fields.push_back(s.substr(pos, sp - pos));
    if (sp == std::string::npos) break;
    pos = sp + 1;
  }
  if (fields.size() < 13) return -1;
  return std::stol(fields[11]) + std::stol(fields[12]);
}

}  // namespace

int main() {
  signal(SIGTERM, OnSignal);
  signal(SIGINT, OnSignal);
  const pid_t xvfb = StartXvfb();
  g_xvfb = xvfb;
  if (xvfb <= 0) {
    std::fprintf(stderr, "bench_app_startup: Xvfb did not start\n");
    return 1;
  }
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "bench_app_startup: no display\n");
    Stop(xvfb);
    return 1;
  }
  // The program writes its logs beside itself: run a copy in a folder of its own.
  const fs::path dir = fs::temp_directory_path() / ("plx_bench_app_" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path program = dir / "plexidoscope";
  fs::copy_file(PLX_PROGRAM, program, fs::copy_options::overwrite_existing);

  const int pairs = 15;
  std::vector<double> app, bare, ratios;
  // One warm-up each, so that both start from a warm file cache.
  TimeToScreen(d, {PLX_BARE_WINDOW}, "", IsGrey80);
  TimeToScreen(d, {program.string()}, dir.string(), IsStereogram);
  for (int i = 0; i < pairs; ++i) {
    // Strictly program, reference, program, reference, as pairs.h times them.
    const double a = TimeToScreen(d, {program.string()}, dir.string(), IsStereogram);
    const double b = TimeToScreen(d, {PLX_BARE_WINDOW}, "", IsGrey80);
    if (std::getenv("PLX_BENCH_VERBOSE")) std::fprintf(stderr, "bare %.1f app %.1f\n", b, a);
    if (a < 0 || b < 0) continue;  // a run that never showed its window
    app.push_back(a);
    bare.push_back(b + 66.0);
    ratios.push_back(a / (b + 66.0));
  }
  bench::PrintPairs("startup", bench::Summarise(app, bare, ratios), 1);

  pid_t pid = -1;
  if (TimeToScreen(d, {program.string()}, dir.string(), IsStereogram, &pid) >= 0) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const long t0 = CpuTicks(pid);
    const auto w0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(20));
    const long t1 = CpuTicks(pid);
    const double wall = std::chrono::duration<double>(Clock::now() - w0).count();
    const double cpu = (double)(t1 - t0) / (double)sysconf(_SC_CLK_TCK);
    std::printf("RESULT idle cpu_percent=%.2f\n", 100.0 * cpu / wall);
  } else {
    std::printf("RESULT idle cpu_percent=-1\n");
  }
  Stop(pid);

  XCloseDisplay(d);
  Stop(xvfb);
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
