// Interrupting signals: SIGINT, SIGTERM and SIGHUP remove every named temporary still
// recorded, then end the process with 128 + the signal's number. The handler calls only
// unlinkat, pause and _exit, and reads the table through atomic state flags.
#include "system/cleanup.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "plx/system.h"

namespace plx {

namespace {

// An entry's life: free -> busy (its owner fills it and makes the file, interrupts held
// off) -> armed (the handler removes it) -> free again, or taken by a handler.
enum SlotState : int { kFree, kBusy, kArmed, kTaken };

struct Slot {
  std::atomic<int> state{kFree};
  int folder = -1;
  char name[256] = {};
};
static_assert(std::atomic<int>::is_always_lock_free, "the handler reads the flags");

// More than the outputs a batch writes at once.
constexpr int kSlots = 128;
Slot g_slots[kSlots];
// Set by the first handler to run; entries claimed after it are never made.
std::atomic<bool> g_ending{false};

constexpr int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP};

sigset_t Interrupts() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kInterrupts) sigaddset(&set, sig);
  return set;
}

[[noreturn]] void WaitForTheEnd() {
  for (;;) pause();
}

void OnInterrupt(int sig) {
  bool first = false;
  // A second signal, in another thread, waits for the first handler's _exit.
  if (!g_ending.compare_exchange_strong(first, true)) WaitForTheEnd();
  for (Slot& slot : g_slots) {
    int state = slot.state.load();
    // A busy entry belongs to another thread (this one holds interrupts off while busy),
    // which is making its file right now: wait until it exists.
    while (state == kBusy) state = slot.state.load();
    if (state == kArmed && slot.state.compare_exchange_strong(state, kTaken)) {
      unlinkat(slot.folder, slot.name, 0);
    }
  }
  _exit(128 + sig);
}

}  // namespace

int MakeTemporary(int folder, const std::string& name, const std::function<int()>& make,
                  int* slot) {
  *slot = -1;
  if (name.size() >= sizeof(Slot::name)) return ENAMETOOLONG;
  const sigset_t interrupts = Interrupts();
  sigset_t old;
  pthread_sigmask(SIG_BLOCK, &interrupts, &old);
  int i = 0;
  for (int expected = kFree; i < kSlots; ++i, expected = kFree) {
    if (g_slots[i].state.compare_exchange_strong(expected, kBusy)) break;
  }
  if (i == kSlots) {
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return EMFILE;
  }
  // A handler that began before this entry was claimed may have passed it already; it
  // must not wait for an entry that will never be made.
  if (g_ending.load()) {
    g_slots[i].state.store(kFree);
    WaitForTheEnd();
  }
  Slot& entry = g_slots[i];
  entry.folder = folder;
  std::memcpy(entry.name, name.c_str(), name.size() + 1);
  const int err = make();
  entry.state.store(err == 0 ? kArmed : kFree);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (err == 0) *slot = i;
  return err;
}

void ForgetTemporary(int slot) {
  if (slot < 0 || slot >= kSlots) return;
  int armed = kArmed;
  if (!g_slots[slot].state.compare_exchange_strong(armed, kFree)) WaitForTheEnd();
}

void InstallInterruptCleanup() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnInterrupt;
  action.sa_mask = Interrupts();
  for (int sig : kInterrupts) {
    struct sigaction old;
    // A signal ignored from the start stays ignored: nohup, or a job started in the
    // background by a script, asked for that.
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    sigaction(sig, &action, nullptr);
  }
  signal(SIGPIPE, SIG_IGN);
}

}  // namespace plx
