// The seam between the rasterizer and whoever owns the pixels of a window.
#pragma once

#include <cstdint>
#include <memory>

#include "win32/types.h"

namespace plx {

// Pixels that a device context draws into: a bitmap's own memory, or a window's client
// framebuffer owned by the windows layer. 32-bit 0x00RRGGBB, row 0 at the top.
class DrawTarget {
 public:
  virtual ~DrawTarget() = default;
  // Locks the pixels for reading and writing and gives their geometry (stride in pixels).
  // The size does not change between lock and unlock. May be called from any thread.
  virtual uint32_t* lock(int* width, int* height, int* stride) = 0;
  // As lock(), for a caller that only reads through the pointer.
  virtual uint32_t* lock_read(int* width, int* height, int* stride) {
    return lock(width, height, stride);
  }
  // As lock(), for a caller that will write every pixel before it unlocks, so the old
  // values need not be kept.
  virtual uint32_t* lock_overwrite(int* width, int* height, int* stride) {
    return lock(width, height, stride);
  }
  // Ends a lock. `changed` is the part whose bytes were actually changed: empty when the
  // call only read, or when what it wrote left every byte as it was (a blit of an identical
  // frame must report empty, so the window asks for no repaint).
  virtual void unlock(const RECT& changed) = 0;
  // Write generations, asked while locked. `now` names the pixels as they are under this
  // lock: it moves (to a value never used before, process-wide) on every lock that may
  // write and on anything else that changes the pixels or the size, so two reads that see
  // the same `now` see the same bytes. `before` is what it was when this lock was taken
  // (equal to `now` under lock_read). False when the target keeps no generations; callers
  // then assume every lock changed everything.
  virtual bool generation(uint64_t* before, uint64_t* now) {
    (void)before;
    (void)now;
    return false;
  }
};

// A write generation never handed out before in this process (never 0).
uint64_t next_write_generation();

// A device context that draws into `target`, used as a window's DC (GetDC): it behaves as a
// display DC: GetCurrentObject(OBJ_BITMAP) gives a non-null pseudo bitmap describing the
// target, CreateCompatibleBitmap/CreateCompatibleDC on it give 32-bit colour. The DC holds
// a reference to the target until DeleteTargetDC. Null when target is null.
HDC CreateTargetDC(std::shared_ptr<DrawTarget> target);
// Ends such a DC (the windows layer calls it from ReleaseDC / DestroyWindow). False when
// hdc is not a live target DC (ERROR_INVALID_HANDLE); memory DCs are not ended here.
bool DeleteTargetDC(HDC hdc);

}  // namespace plx
