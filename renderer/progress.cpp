/*
 * Keeps a single status line on standard error up to date and lets other messages appear above it.
 * One mutex covers the count, the drawn flag and the writing, so whole lines stay whole between
 * threads. Finished changes the count alone; the new figure shows at the next Draw, or at the next
 * Say while a line is up.
 */
#include "progress.h"

#include <cstdio>

#include "win32/console.h"

namespace render {

bool StandardErrorIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != FALSE;
}

Progress::Progress(size_t total, bool shown)
    : total_(total), shown_(shown), start_(std::chrono::steady_clock::now()) {}

void Progress::Finished() {
  std::lock_guard<std::mutex> hold(mutex_);
  ++done_;
}

void Progress::Say(const std::string& line) {
  std::lock_guard<std::mutex> hold(mutex_);
  // The carriage return and the erase code remove the progress line, so the message starts on an
  // empty row.
  if (drawn_) std::fputs("\r\x1b[K", stderr);
  std::fputs(line.c_str(), stderr);
  std::fputc('\n', stderr);
  if (drawn_) DrawLocked();
  std::fflush(stderr);
}

void Progress::Draw() {
  std::lock_guard<std::mutex> hold(mutex_);
  if (shown_) DrawLocked();
}

// The caller must hold mutex_. It is not recursive, which is why Say calls this and not Draw.
void Progress::DrawLocked() {
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  const double rate = seconds > 0 ? (double)done_ / seconds : 0;
  char line[160];
  if (total_ == 0 || done_ > total_) {
    // An animation whose length is known only at its end.
    std::snprintf(line, sizeof line, "\r%zu  %.1f/s\x1b[K", done_, rate);
  } else if (done_ > 0 && rate > 0) {
    // Rounded to whole seconds: 150 pictures left at 2.0 a second make 75, shown as 1:15.
    const long left = (long)((double)(total_ - done_) / rate + 0.5);
    std::snprintf(line, sizeof line, "\r%zu/%zu  %.1f/s  %ld:%02ld left\x1b[K", done_, total_,
                  rate, left / 60, left % 60);
  } else {
    std::snprintf(line, sizeof line, "\r%zu/%zu\x1b[K", done_, total_);
  }
  std::fputs(line, stderr);
  std::fflush(stderr);
  drawn_ = true;
}

void Progress::Clear() {
  std::lock_guard<std::mutex> hold(mutex_);
  if (drawn_) {
    std::fputs("\r\x1b[K", stderr);
    std::fflush(stderr);
  }
  drawn_ = false;
}

}  // namespace render
