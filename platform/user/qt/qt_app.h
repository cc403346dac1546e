// The Qt application behind the windows: made on first need, on the thread that asks.
#pragma once

#include <memory>

#include "user/backend.h"

class QWidget;

namespace plx {

// Makes sure QApplication exists and the calling thread runs it. False (with a message on
// standard error the first time, and the last error ERROR_NOT_SUPPORTED) when no display can
// be used or another thread runs Qt.
bool ensure_qt();

// Runs a modal toolkit window on the calling thread until `done` returns true, dispatching
// the thread's posted messages meanwhile. WM_QUIT ends the wait early and is posted again.
template <class F>
void run_modal(F done);
void run_modal_loop(bool (*done)(void*), void* ctx);
template <class F>
void run_modal(F done) {
  run_modal_loop([](void* c) { return (*static_cast<F*>(c))(); }, &done);
}

// A Qt backend for a dialog-like window whose content is made of Qt widgets; the framebuffer
// is not shown. `widget` becomes owned by the backend.
std::unique_ptr<WindowBackend> make_widget_backend(QWidget* widget);
// The widget of a window made with make_widget_backend, or null.
QWidget* dialog_widget(HWND hwnd);

}  // namespace plx
