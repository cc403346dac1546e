/*
 * Moves frames through a fixed set of reused slots, which go from free to read, drawing, drawn and
 * back to free. The reader fills free slots and queues them, drawers take them from the queue in
 * any order of completion, and the writer looks for the next frame number, which restores the
 * order. One mutex and one condition variable coordinate them; reading, drawing and writing
 * themselves happen outside the lock. The first failure stops all threads, and the sink is
 * finished only after they have been joined without one.
 */
#include "frame_pipeline.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "batch.h"
#include "draw.h"
#include "image_io.h"
#include "settings_check.h"
#include "viewer_size.h"

namespace render {

DrawOptions FrameDrawOptions(const DrawOptions& draw, Motion motion, int64_t number) {
  DrawOptions o = draw;
  if (motion == Motion::kFresh) {
    // The sum is cut to 32 bits, so seeds wrap: from seed 4294967295, frame 1 keeps that seed and
    // frame 2 gets 0.
    o.seed = (uint32_t)(draw.seed + (uint64_t)(number - 1));
  } else {
    o.rowDots = true;
  }
  return o;
}

int FramesInFlight(uint64_t frameBytes, uint64_t budget, int threads) {
  // Beyond one frame for each drawer there is room for one being read and one being written. With
  // 4 threads 6 are wanted; a budget of 1000 and frames of 300 allow 3.
  const uint64_t wanted = (uint64_t)std::max(1, threads) + 2;
  const uint64_t room = frameBytes == 0 ? wanted : budget / frameBytes;
  // The floor of 2 holds even when the budget has room for fewer, so the frames in flight can
  // exceed the budget.
  return (int)std::max<uint64_t>(2, std::min(wanted, room));
}

uint64_t FrameBytes(const DrawOptions& draw, uint64_t width, uint64_t height) {
  return width * height * sizeof(DWORD) + PictureBytes(draw, width, height) +
         DrawingScratchBytes(draw, width, height);
}

uint64_t MemoryLeftForEncoders(const DrawOptions& draw, int width, int height, uint64_t budget,
                               int threads) {
  const uint64_t bytes =
      FrameBytes(draw, (uint64_t)std::max(0, width), (uint64_t)std::max(0, height));
  const uint64_t flight = bytes * (uint64_t)FramesInFlight(bytes, budget, threads);
  // Two large frames may take more than the budget; without the test the unsigned difference would
  // wrap to a huge allowance.
  return budget > flight ? budget - flight : 0;
}

namespace {

// The state tells which thread may touch the depth and picture without the lock: the reader while
// free, a drawer while drawing, the writer once drawn. State changes are made under the lock,
// which also hands the contents over to the next thread.
struct Slot {
  enum State { kFree, kRead, kDrawing, kDrawn };
  State state = kFree;
  int64_t number = 0;
  DepthMap depth;
  Picture picture;
};

class Pipeline {
 public:
  Pipeline(FrameSource* source, FrameSink* sink, const PipelineSettings& settings,
           const std::string& inputName, Progress* progress)
      : source_(source),
        sink_(sink),
        settings_(settings),
        inputName_(inputName),
        progress_(progress),
        slots_((size_t)std::max(1, settings.threads) + 2) {}

  PipelineOutcome Run() {
    std::vector<std::thread> drawers;
    const int wanted = std::max(1, settings_.threads);
    try {
      for (int i = 0; i < wanted; ++i) drawers.emplace_back([this] { DrawFrames(); });
    } catch (const std::system_error&) {
      // Fewer drawers, or none: then the reader draws each frame itself.
    }
    // Settled before the reader starts and not changed afterwards, so the reader can test it
    // without the lock.
    drawsWhileReading_ = drawers.empty();
    std::thread reader;
    bool readerStarted = false;
    try {
      reader = std::thread([this] { ReadFrames(); });
      readerStarted = true;
    } catch (const std::system_error&) {
    }
    if (readerStarted) {
      WriteFrames();
    } else {
      Fail(inputName_, "cannot start a thread");
    }
    {
      // The drawers have no other way to end, so this is needed after success too. Setting it
      // under the lock keeps a drawer from missing the wake-up between its test and its sleep.
      std::lock_guard<std::mutex> hold(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    if (readerStarted) reader.join();
    for (std::thread& t : drawers) t.join();
    // With all threads joined, the outcome can be read without the lock. After a failure Finish is
    // not called, which leaves the sink unfinished for its destructor to discard.
    if (outcome_.ok() && !sink_->Finish(&outcome_.reason)) outcome_.subject = sink_->Name();
    return outcome_;
  }

 private:
  void Fail(const std::string& subject, const std::string& reason) {
    // The caller holds the lock, or no other thread runs.
    if (!outcome_.ok()) return;
    // Later failures are dropped by the test above, so the outcome names the first one recorded.
    outcome_.subject = subject;
    outcome_.reason = reason;
    stop_ = true;
  }

  void FailLocked(const std::string& subject, const std::string& reason) {
    // Takes the lock itself, so the caller must not hold it: a std::mutex cannot be locked twice
    // by one thread. Code already under the lock calls Fail.
    std::lock_guard<std::mutex> hold(mutex_);
    Fail(subject, reason);
    changed_.notify_all();
  }

  std::string FrameReason(int64_t number, const std::string& reason) const {
    return "frame " + std::to_string(number) + ": " + reason;
  }

  // A free slot among the first `inFlight_`, or null once stopped.
  Slot* TakeFreeSlot() {
    std::unique_lock<std::mutex> hold(mutex_);
    for (;;) {
      if (stop_) return nullptr;
      // The slot is returned still marked free. That is sound only because a single reader takes
      // slots; a second one could be given the same slot.
      for (int i = 0; i < inFlight_; ++i)
        if (slots_[(size_t)i].state == Slot::kFree) return &slots_[(size_t)i];
      changed_.wait(hold);
    }
  }

  void ReadFrames() {
    // An exception leaving a thread's function would end the program, so running out of memory
    // becomes an ordinary failure here.
    try {
      ReadAll();
    } catch (const std::bad_alloc&) {
      FailLocked(inputName_, kNotEnoughMemory);
    }
    std::lock_guard<std::mutex> hold(mutex_);
    // Tells the writer that a frame number it cannot find in a slot will not come; without it the
    // writer would wait forever at the end of the input.
    readDone_ = true;
    changed_.notify_all();
  }

  void ReadAll() {
    for (int64_t number = 1;; ++number) {
      // With first 3 and last 5, frames 1 and 2 are skipped without taking a slot, 3 to 5 are
      // read, and the loop ends at 6.
      if (settings_.last != 0 && number > settings_.last) return;
      std::string reason;
      if (number < settings_.first) {
        const FrameSource::Result r = source_->Skip(&reason);
        if (r == FrameSource::kEnd) return;
        if (r == FrameSource::kFailed) return FailLocked(inputName_, FrameReason(number, reason));
        continue;
      }
      Slot* slot = TakeFreeSlot();
      if (slot == nullptr) return;
      const FrameSource::Result r = source_->Next(&slot->depth, &reason);
      // The slot taken for this frame was never marked as read, so it is still free and needs no
      // handing back.
      if (r == FrameSource::kEnd) return;
      if (r == FrameSource::kFailed) return FailLocked(inputName_, FrameReason(number, reason));
      if (number == settings_.first) {
        width_ = slot->depth.width;
        height_ = slot->depth.height;
        SizeTheFlight();
      } else if (slot->depth.width != width_ || slot->depth.height != height_) {
        return FailLocked(inputName_,
                          FrameReason(number, "size " + Size(slot->depth.width, slot->depth.height) +
                                                  " differs from the first frame's " +
                                                  Size(width_, height_)));
      }
      if (settings_.viewerSize) FitToViewerSize(settings_.input, &slot->depth);
      slot->number = number;
      if (drawsWhileReading_) Draw(slot);
      std::lock_guard<std::mutex> hold(mutex_);
      // Done last, once depth and number are complete, because from here on other threads may use
      // the slot.
      slot->state = drawsWhileReading_ ? Slot::kDrawn : Slot::kRead;
      if (!drawsWhileReading_) ready_.push_back(slot);
      changed_.notify_all();
    }
  }

  static std::string Size(int w, int h) { return std::to_string(w) + "x" + std::to_string(h); }

  void SizeTheFlight() {
    const uint64_t bytes = FrameBytes(settings_.draw, (uint64_t)width_, (uint64_t)height_);
    const int n = std::min<int>((int)slots_.size(),
                                FramesInFlight(bytes, settings_.memoryBudget, settings_.threads));
    std::lock_guard<std::mutex> hold(mutex_);
    inFlight_ = n;
    changed_.notify_all();
  }

  void Draw(Slot* slot) {
    const DrawOptions o = FrameDrawOptions(settings_.draw, settings_.motion, slot->number);
    DrawStereogram(slot->depth, o, settings_.pattern, &slot->picture, 1);
  }

  void DrawFrames() {
    for (;;) {
      Slot* slot = nullptr;
      {
        std::unique_lock<std::mutex> hold(mutex_);
        // Reader, drawers and writer wait on the same variable for different things, hence
        // notify_all throughout and a condition tested again after each wake-up. Once stopped,
        // frames still queued are left undrawn.
        changed_.wait(hold, [this] { return stop_ || !ready_.empty(); });
        if (stop_) return;
        slot = ready_.front();
        ready_.pop_front();
        slot->state = Slot::kDrawing;
      }
      try {
        Draw(slot);
      } catch (const std::bad_alloc&) {
        FailLocked(inputName_, FrameReason(slot->number, kNotEnoughMemory));
        return;
      }
      std::lock_guard<std::mutex> hold(mutex_);
      slot->state = Slot::kDrawn;
      changed_.notify_all();
    }
  }

  // The drawn slot of frame `number`, or null when there is none to come.
  Slot* WaitForDrawn(int64_t number) {
    std::unique_lock<std::mutex> hold(mutex_);
    for (;;) {
      if (!outcome_.ok()) return nullptr;
      // Tells a frame still being worked on from one that will not come. If frame 5 is being drawn
      // and 6 is drawn, the writer waits for 5, even when reading is over.
      bool pending = false;
      for (Slot& s : slots_) {
        // The free state is tested first, since the reader may be writing the number of a free
        // slot at this moment.
        if (s.state == Slot::kFree || s.number != number) continue;
        if (s.state == Slot::kDrawn) return &s;
        pending = true;
      }
      if (!pending && readDone_) return nullptr;
      changed_.wait(hold);
    }
  }

  void WriteFrames() {
    for (int64_t number = settings_.first;; ++number) {
      Slot* slot = WaitForDrawn(number);
      if (slot == nullptr) break;
      if (number == settings_.first) {
        const std::string narrow = NarrowPictureWarning(slot->depth.width, settings_.draw);
        if (!narrow.empty() && progress_ != nullptr)
          progress_->Say(FailureLine(inputName_, narrow));
      }
      std::string reason;
      if (!sink_->Write(slot->picture, &reason)) {
        FailLocked(sink_->Name(), reason);
        break;
      }
      ++outcome_.frames;
      if (progress_ != nullptr) {
        progress_->Finished();
        progress_->Draw();
      }
      std::lock_guard<std::mutex> hold(mutex_);
      // Freed only after the sink has used the picture; this is what lets a reader waiting for
      // room go on, and so bounds the frames held.
      slot->state = Slot::kFree;
      changed_.notify_all();
    }
    std::lock_guard<std::mutex> hold(mutex_);
    // An input shorter than the first frame asked for ends without any failure, so it is reported
    // here: first 3 with two frames gives "no frame 3".
    if (outcome_.ok() && outcome_.frames == 0)
      Fail(inputName_, settings_.first > 1 ? "no frame " + std::to_string(settings_.first)
                                           : "no frames");
  }

  FrameSource* source_;
  FrameSink* sink_;
  // These references are not copies; the caller's objects must outlive the run, which they do
  // because RunFramePipeline returns only after the threads are joined.
  const PipelineSettings& settings_;
  const std::string& inputName_;
  Progress* progress_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Slot> slots_;
  std::deque<Slot*> ready_;
  int inFlight_ = 1;  // until the first frame's size is known
  bool stop_ = false;
  bool readDone_ = false;
  bool drawsWhileReading_ = false;
  int width_ = 0, height_ = 0;
  PipelineOutcome outcome_;
};

}  // namespace

PipelineOutcome RunFramePipeline(FrameSource* source, FrameSink* sink,
                                 const PipelineSettings& settings, const std::string& inputName,
                                 Progress* progress) {
  Pipeline pipeline(source, sink, settings, inputName, progress);
  return pipeline.Run();
}

}  // namespace render
