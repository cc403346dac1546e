// The terminal backend: the console's window, shown in the terminal's alternate screen as
// half-block cells. The draw thread only flags a change; a writer thread samples the
// framebuffer, works out which cells changed and writes them, so a slow terminal never
// holds up drawing.

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "console/console_internal.h"
#include "console/halfblock.h"
#include "console/terminal.h"
#include "user/backend.h"
#include "win32/error.h"
#include "win32/user.h"

namespace plx::console {

namespace {

// Cell size in pixels when the terminal does not tell its pixel size.
constexpr int kCellWidth = 8;
constexpr int kCellHeight = 16;
// How often the writer looks at the terminal's size when nothing is drawn.
constexpr auto kSizePoll = std::chrono::milliseconds(200);
// At most this many frames a second reach the terminal; frames drawn faster are merged.
constexpr auto kFrameInterval = std::chrono::milliseconds(1000 / 30);

SIZE PixelSize(const TerminalSize& ts) {
  if (ts.xpixel > 0 && ts.ypixel > 0) return SIZE{ts.xpixel, ts.ypixel};
  return SIZE{ts.cols * kCellWidth, ts.rows * kCellHeight};
}

class Writer {
 public:
  Writer(HWND hwnd, TerminalSize size) : hwnd_(hwnd), size_(size) {
    encoder_.Reset(size.cols, size.rows);
    client_ = PixelSize(size);
  }

  void Start() {
    thread_ = std::thread([this] { Run(); });
  }

  // Ends the thread; safe to call more than once and from the thread itself.
  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    cv_.notify_all();
    std::lock_guard<std::mutex> lock(join_mutex_);
    if (!thread_.joinable()) return;
    if (thread_.get_id() == std::this_thread::get_id()) {
      thread_.detach();
    } else {
      thread_.join();
    }
  }

  // Something was drawn (full: the screen was cleared, write every cell).
  void Wake(bool full) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      dirty_ = true;
      if (full) full_ = true;
    }
    cv_.notify_one();
  }

  SIZE client_size() {
    std::lock_guard<std::mutex> lock(mutex_);
    return client_;
  }

 private:
  // Copies the framebuffer out under its lock; sampling happens after, so the draw thread
  // waits for a copy at most, not for the averaging.
  static void Copy(void* ctx, const uint32_t* pixels, int width, int height, int stride) {
    auto* self = static_cast<Writer*>(ctx);
    self->frame_width_ = pixels != nullptr ? width : 0;
    self->frame_height_ = pixels != nullptr ? height : 0;
    self->frame_.resize(static_cast<size_t>(self->frame_width_) * self->frame_height_);
    for (int y = 0; y < self->frame_height_; ++y) {
      std::memcpy(&self->frame_[static_cast<size_t>(y) * width],
                  pixels + static_cast<ptrdiff_t>(y) * stride, static_cast<size_t>(width) * 4);
    }
  }

  void Run() {
    std::string out;
    bool was_shown = false;
    for (;;) {
      bool dirty, full;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait_for(lock, kSizePoll, [this] { return stop_ || dirty_; });
        if (stop_) return;
        dirty = dirty_;
        full = full_;
        dirty_ = full_ = false;
      }
      TerminalSize ts;
      if (QueryTerminalSize(&ts) && (ts.cols != size_.cols || ts.rows != size_.rows ||
                                     ts.xpixel != size_.xpixel || ts.ypixel != size_.ypixel)) {
        size_ = ts;
        SIZE px = PixelSize(ts);
        bool resized;
        {
          std::lock_guard<std::mutex> lock(mutex_);
          resized = px.cx != client_.cx || px.cy != client_.cy;
          client_ = px;
        }
        if (resized) NotifyClientResized(hwnd_, px.cx, px.cy);
        encoder_.Reset(ts.cols, ts.rows);
        dirty = full = true;  // a resized terminal has moved or dropped what it showed
      }
      if (TakeRedrawRequest()) dirty = full = true;
      bool shown = AlternateScreenActive();
      if (shown && !was_shown) full = dirty = true;
      was_shown = shown;
      if (!shown || !dirty) continue;

      if (!ReadFramebuffer(hwnd_, &Writer::Copy, this)) continue;
      SampleCells(frame_.data(), frame_width_, frame_height_, frame_width_, encoder_.cols(),
                  encoder_.rows(), cells_);
      out.clear();
      if (full) {
        encoder_.Reset(encoder_.cols(), encoder_.rows());
        out += "\x1b[0m\x1b[2J";
      }
      encoder_.Encode(cells_, out);
      if (out.empty()) continue;
      if (!WriteFrame(out)) {
        // The main screen came back in between: write everything on the next showing.
        encoder_.Reset(encoder_.cols(), encoder_.rows());
        was_shown = false;
        continue;
      }
      std::unique_lock<std::mutex> lock(mutex_);
      cv_.wait_for(lock, kFrameInterval, [this] { return stop_; });
    }
  }

  const HWND hwnd_;
  TerminalSize size_;  // writer thread only
  HalfBlockEncoder encoder_;
  std::vector<uint32_t> frame_;  // the last copy of the framebuffer
  int frame_width_ = 0;
  int frame_height_ = 0;
  std::vector<Cell> cells_;

  std::mutex mutex_;
  std::condition_variable cv_;
  bool stop_ = false;
  bool dirty_ = false;
  bool full_ = false;
  SIZE client_;

  std::mutex join_mutex_;
  std::thread thread_;
};

std::mutex& WriterMutex() {
  static std::mutex* m = new std::mutex;
  return *m;
}
std::shared_ptr<Writer>& CurrentWriter() {
  static auto* w = new std::shared_ptr<Writer>;
  return *w;
}

std::shared_ptr<Writer> GetWriter() {
  std::lock_guard<std::mutex> lock(WriterMutex());
  return CurrentWriter();
}

class TerminalBackend : public WindowBackend {
 public:
  bool create(const BackendWindowParams& params) override {
    TerminalSize ts;
    if (!QueryTerminalSize(&ts)) {
      SetLastError(ERROR_INVALID_HANDLE);
      return false;
    }
    writer_ = std::make_shared<Writer>(params.hwnd, ts);
    {
      std::lock_guard<std::mutex> lock(WriterMutex());
      CurrentWriter() = writer_;
    }
    SetBeforeExitRestore(&StopConsoleWindowWriter);
    // Registered after the windows layer is up, so at exit this runs before that layer's
    // objects are torn down: the writer must not read a framebuffer that is gone.
    static bool stop_at_exit = (std::atexit(&StopConsoleWindowWriter), true);
    (void)stop_at_exit;
    writer_->Start();
    return true;
  }

  void destroy() override {
    if (!writer_) return;
    {
      std::lock_guard<std::mutex> lock(WriterMutex());
      if (CurrentWriter() == writer_) CurrentWriter().reset();
    }
    writer_->Stop();
    writer_.reset();
  }

  void show(bool) override {}
  // The terminal's own title is left alone: there is no way to give the old one back.
  void set_title(const char*) override {}

  RECT window_rect() override {
    SIZE s = client_size();
    return RECT{0, 0, s.cx, s.cy};
  }

  SIZE client_size() override { return writer_ ? writer_->client_size() : SIZE{0, 0}; }

  // The terminal decides its own size.
  bool set_window_rect(int, int, int, int) override { return false; }

  void present(const uint32_t*, int, int, int, const RECT&) override {
    if (writer_) writer_->Wake(false);
  }

  ~TerminalBackend() override { destroy(); }

 private:
  std::shared_ptr<Writer> writer_;
};

std::mutex& WindowMutex() {
  static std::mutex* m = new std::mutex;
  return *m;
}
HWND g_window = nullptr;

}  // namespace

HWND ConsoleWindow() {
  std::lock_guard<std::mutex> lock(WindowMutex());
  if (g_window != nullptr && IsWindow(g_window)) return g_window;
  g_window = nullptr;
  TerminalSize ts;
  if (!QueryTerminalSize(&ts)) return nullptr;
  SIZE px = PixelSize(ts);
  g_window = CreateBackendWindow(std::make_unique<TerminalBackend>(), 0, nullptr, "", WS_VISIBLE, 0,
                                 0, px.cx, px.cy, nullptr, nullptr, nullptr);
  return g_window;
}

void RepaintConsoleWindow() {
  if (auto w = GetWriter()) w->Wake(true);
}

void StopConsoleWindowWriter() {
  if (auto w = GetWriter()) w->Stop();
}

}  // namespace plx::console
