// Shared helpers for the windows-layer tests (offscreen Qt platform).
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QThread>
#include <functional>
#include <string>
#include <vector>

#include "win32/windows.h"

namespace usertest {

// Dispatches the thread's messages (and Qt's events) until pred holds or ~10 s pass.
inline bool pump_until(const std::function<bool()>& pred, int ms = 10000) {
  QElapsedTimer t;
  t.start();
  while (!pred()) {
    if (t.elapsed() > ms) return false;
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessageA(&m);
    }
    QThread::msleep(2);
  }
  return true;
}

// Dispatches whatever is pending now (Qt's events included).
inline void pump_a_while(int ms = 100) {
  QElapsedTimer t;
  t.start();
  pump_until([&] { return t.elapsed() >= ms; }, ms + 1000);
}

// A key press and release with the text the keyboard would type.
inline void send_key(QWidget* w, Qt::Key key, Qt::KeyboardModifiers mods, const char* text) {
  QKeyEvent press(QEvent::KeyPress, key, mods, QString::fromUtf8(text));
  QApplication::sendEvent(w, &press);
  QKeyEvent release(QEvent::KeyRelease, key, mods, QString::fromUtf8(text));
  QApplication::sendEvent(w, &release);
}

struct Recorded {
  HWND hwnd;
  UINT msg;
  WPARAM wp;
  LPARAM lp;
};

// A window procedure that records every message and defers to DefWindowProcA; `hook`, when
// set, answers first (return true to use *result).
struct Recorder {
  std::vector<Recorded> log;
  std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT*)> hook;
  static Recorder*& current() {
    static Recorder* r = nullptr;
    return r;
  }
  static LRESULT CALLBACK proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
    Recorder* r = current();
    if (r) {
      r->log.push_back({h, m, wp, lp});
      LRESULT res = 0;
      if (r->hook && r->hook(h, m, wp, lp, &res)) return res;
    }
    return DefWindowProcA(h, m, wp, lp);
  }
  std::vector<UINT> messages() const {
    std::vector<UINT> v;
    for (auto& e : log) v.push_back(e.msg);
    return v;
  }
  int count(UINT msg) const {
    int n = 0;
    for (auto& e : log) n += e.msg == msg;
    return n;
  }
};

class UserTest : public ::testing::Test {
 protected:
  Recorder rec;
  void SetUp() override { Recorder::current() = &rec; }
  // Classes outlive their windows in the process: a repeated run would find them taken.
  void TearDown() override {
    for (const std::string& name : classes_) UnregisterClassA(name.c_str(), nullptr);
    classes_.clear();
    Recorder::current() = nullptr;
  }

  // RegisterClassExA, with the class unregistered again when the test ends.
  ATOM register_wc(const WNDCLASSEXA& wc) {
    ATOM atom = RegisterClassExA(&wc);
    if (atom != 0) classes_.push_back(wc.lpszClassName);
    return atom;
  }

  ATOM register_class(const char* name, const char* menu = nullptr, UINT style = 0,
                      HBRUSH bg = (HBRUSH)(COLOR_WINDOW + 1)) {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof(wc);
    wc.style = style;
    wc.lpfnWndProc = Recorder::proc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = bg;
    wc.lpszMenuName = menu;
    wc.lpszClassName = name;
    return register_wc(wc);
  }
  HWND create(const char* cls, int w = 400, int h = 300, const char* title = "test") {
    return CreateWindowExA(0, cls, title, WS_OVERLAPPEDWINDOW, 10, 20, w, h, nullptr, nullptr,
                           GetModuleHandleA(nullptr), nullptr);
  }

 private:
  std::vector<std::string> classes_;
};

}  // namespace usertest
