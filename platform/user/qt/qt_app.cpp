// Qt on the main thread: the QApplication, the display check that keeps Qt from aborting,
// Japanese translations, and the pump that lets GetMessageA wait while Qt keeps working.
#include "user/qt/qt_app.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QLibraryInfo>
#include <QLocale>
#include <QScreen>
#include <QThread>
#include <QTranslator>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "user/core.h"
#include "win32/error.h"

namespace plx {
namespace {

// Platforms that need no display server.
bool headless_platform(const std::string& name) {
  static const char* kNames[] = {"offscreen", "minimal", "minimalegl",  "vnc",
                                 "linuxfb",   "eglfs",   "vkkhrdisplay"};
  for (const char* n : kNames)
    if (name == n) return true;
  return false;
}

bool display_available(std::string* why) {
  const char* env = getenv("QT_QPA_PLATFORM");
  std::string platform = env ? env : "";
  platform = platform.substr(0, platform.find(':'));
  if (platform.find(';') != std::string::npos) platform = platform.substr(0, platform.find(';'));
  if (headless_platform(platform)) return true;
  const char* x = getenv("DISPLAY");
  const char* wl = getenv("WAYLAND_DISPLAY");
  bool hasX = x && *x, hasWl = wl && *wl;
  if (platform == "xcb" && hasX) return true;
  if (platform.rfind("wayland", 0) == 0 && hasWl) return true;
  if (platform.empty() && (hasX || hasWl)) return true;
  *why = platform.empty() ? "no display (DISPLAY and WAYLAND_DISPLAY are not set)"
                          : "the display for QT_QPA_PLATFORM=" + platform + " is not set";
  return false;
}

// Wakes the Qt thread by a posted event, so that a wake that comes before the wait is kept.
class Waker : public QObject {
 public:
  std::atomic<bool> pending{false};
  bool event(QEvent* e) override {
    if (e->type() == QEvent::User) {
      pending = false;
      return true;
    }
    return QObject::event(e);
  }
};

class QtPump : public EventPump {
 public:
  Waker* waker = new Waker();
  void pump(bool wait) override {
    QCoreApplication::processEvents(wait ? QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents
                                         : QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  void wake() override {
    if (!waker->pending.exchange(true))
      QCoreApplication::postEvent(waker, new QEvent(QEvent::User));
  }
};

int g_argc = 1;
char g_arg0[] = "plexidoscope";
char* g_argv[] = {g_arg0, nullptr};
QThread* g_qt_thread = nullptr;
bool g_failed = false;

}  // namespace

bool ensure_qt() {
  if (QCoreApplication::instance()) {
    if (QThread::currentThread() == QCoreApplication::instance()->thread()) return true;
    SetLastError(ERROR_NOT_SUPPORTED);
    return false;
  }
  // Qt lives on the process's main thread; another thread asking first gets no window.
  if (getpid() != static_cast<pid_t>(syscall(SYS_gettid))) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return false;
  }
  std::string why;
  if (g_failed || !display_available(&why)) {
    if (!g_failed) fprintf(stderr, "plexidoscope: cannot open a window: %s\n", why.c_str());
    g_failed = true;
    SetLastError(ERROR_NOT_SUPPORTED);
    return false;
  }
  // The application is never deleted: windows may live until the process ends.
  auto* app = new QApplication(g_argc, g_argv);
  app->setQuitOnLastWindowClosed(false);
  QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
  auto* tr = new QTranslator(app);
  if (tr->load(QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QCoreApplication::installTranslator(tr);
  g_qt_thread = QThread::currentThread();
  static QtPump* pump = new QtPump();
  set_thread_pump(pump);
  return true;
}

bool toolkit_screen_size(int* width, int* height) {
  if (!QCoreApplication::instance() && !ensure_qt()) return false;
  QScreen* s = QGuiApplication::primaryScreen();
  if (!s) return false;
  *width = s->geometry().width();
  *height = s->geometry().height();
  return true;
}

void run_modal_loop(bool (*done)(void*), void* ctx) {
  Queue& q = this_queue();
  while (!done(ctx)) {
    MSG m;
    if (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
      if (m.message == WM_QUIT) {
        PostQuitMessage(static_cast<int>(m.wParam));
        return;
      }
      TranslateMessage(&m);
      DispatchMessageA(&m);
      continue;
    }
    if (done(ctx)) break;
    wait_for_work(q);
  }
}

}  // namespace plx
