// Damage that FFmpeg only reports in its log. Decoders conceal much of what they find (an
// FFV1 slice whose CRC fails is copied from the frame before; a Matroska file that ends
// mid-cluster just ends) and say so only in an error message. The module's log callback
// turns every error message of a watched demuxer or decoder into a mark on its watcher.
#pragma once

#include <atomic>

namespace video {

class DamageWatch {
 public:
  DamageWatch();
  ~DamageWatch();
  DamageWatch(const DamageWatch&) = delete;
  DamageWatch& operator=(const DamageWatch&) = delete;

  // Set as the `opaque` of an AVFormatContext or AVCodecContext (and so of the copies that
  // frame threads make of it), so that the context's error messages reach this watch.
  void* tag() { return this; }
  // True once a watched context has logged an error.
  bool damaged() const { return damaged_.load(std::memory_order_acquire); }

  // Marks the watch whose tag is `tag`, if it is one that is alive.
  static void MarkIfWatched(void* tag);

 private:
  std::atomic<bool> damaged_{false};
};

// Installs the log callback (once; FFmpeg's log is the process's): messages are never
// printed, error messages mark their watch.
void InstallDamageLog();

}  // namespace video
