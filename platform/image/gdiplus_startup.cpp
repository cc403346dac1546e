#include <atomic>
#include <mutex>
#include <set>

#include "core/fault.h"
#include "image/state.h"
#include "win32/error.h"
#include "win32/gdiplus.h"

namespace plx::image {

namespace {

std::mutex g_mutex;
std::set<ULONG_PTR>* g_tokens = new std::set<ULONG_PTR>;  // live start-ups; never freed
ULONG_PTR g_next_token = 1;
std::atomic<int> g_live{0};

// Decoding needs no background work, so the hooks have nothing to start or stop.
Gdiplus::Status WINAPI notification_hook(ULONG_PTR* token) {
  if (token == nullptr) return Gdiplus::InvalidParameter;
  *token = 1;
  return Gdiplus::Ok;
}

VOID WINAPI notification_unhook(ULONG_PTR) {}

}  // namespace

bool gdiplus_started() {
  return g_live.load(std::memory_order_acquire) > 0;
}

}  // namespace plx::image

namespace Gdiplus {

Status WINAPI GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input,
                             GdiplusStartupOutput* output) {
  PLX_FAULT_POINT("GdiplusStartup", GenericError);
  if (token == nullptr || input == nullptr) return InvalidParameter;
  if (input->GdiplusVersion != 1) return UnsupportedGdiplusVersion;
  if (input->SuppressBackgroundThread && output == nullptr) return InvalidParameter;
  // The debug callback is for checked builds of the library; this one has nothing to report
  // through it, and external codecs do not exist apart from the built-in readers.
  if (output != nullptr) {
    output->NotificationHook =
        input->SuppressBackgroundThread ? plx::image::notification_hook : nullptr;
    output->NotificationUnhook =
        input->SuppressBackgroundThread ? plx::image::notification_unhook : nullptr;
  }
  std::lock_guard<std::mutex> lock(plx::image::g_mutex);
  const ULONG_PTR t = plx::image::g_next_token++;
  plx::image::g_tokens->insert(t);
  plx::image::g_live.store(static_cast<int>(plx::image::g_tokens->size()),
                           std::memory_order_release);
  *token = t;
  return Ok;
}

VOID WINAPI GdiplusShutdown(ULONG_PTR token) {
  std::lock_guard<std::mutex> lock(plx::image::g_mutex);
  if (plx::image::g_tokens->erase(token) == 0) return;
  plx::image::g_live.store(static_cast<int>(plx::image::g_tokens->size()),
                           std::memory_order_release);
}

}  // namespace Gdiplus
