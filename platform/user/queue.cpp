// One message queue per thread: posted and sent messages, the quit flag, WM_PAINT made on
// demand from the windows' update regions, and waiting that keeps a toolkit alive.
#include <algorithm>
#include <map>

#include "core/fault.h"
#include "user/core.h"
#include "win32/error.h"
#include "win32/kernel.h"

namespace plx {
namespace {

// A cap per queue on posted messages; sent messages are not counted. With 10000 waiting, the next
// post fails and the queue stays as it was.
constexpr size_t kQueueLimit = 10000;

std::mutex& queues_mutex() {
  static std::mutex m;
  return m;
}
// Allocated once and never destroyed, so a QueueOwner destructor that runs during process exit
// still finds a live map to erase from. Hold queues_mutex() around every access.
std::map<DWORD, std::shared_ptr<Queue>>& queues() {
  static auto* q = new std::map<DWORD, std::shared_ptr<Queue>>();
  return *q;
}

// Ends the queue with its thread: pending senders get 0 instead of waiting forever.
struct QueueOwner {
  std::shared_ptr<Queue> queue;
  ~QueueOwner() {
    if (!queue) return;
    {
      // Unregister first, so queue_of() stops handing this queue out. A thread that already holds
      // a pointer to it is turned away by the alive flag, which is cleared under the queue's own
      // mutex below.
      std::lock_guard<std::mutex> lock(queues_mutex());
      queues().erase(queue->thread);
    }
    // The waiting sends are moved out so that the senders are woken after the queue's lock is
    // released.
    std::deque<std::shared_ptr<SentMessage>> sent;
    {
      std::lock_guard<std::mutex> lock(queue->mutex);
      queue->alive = false;
      sent.swap(queue->sent);
      queue->posted.clear();
    }
    for (auto& s : sent) {
      // Set done before waking, because the sender tests it again as soon as its wait ends.
      s->done = true;
      if (s->replyTo) s->replyTo->wake();
    }
  }
};
thread_local QueueOwner t_queue;

// Both bounds inclusive. 0 and 0 means no filter, but a lone zero bound is an ordinary limit: lo
// 0x100 with hi 0 matches nothing.
bool in_range(UINT msg, UINT lo, UINT hi) {
  if (lo == 0 && hi == 0) return true;
  return msg >= lo && msg <= hi;
}

// Null accepts everything, and -1 accepts only messages posted to the thread itself, which carry
// no window.
bool matches_window(HWND filter, HWND hwnd) {
  if (filter == nullptr) return true;
  if (filter == reinterpret_cast<HWND>(-1)) return hwnd == nullptr;
  return hwnd == filter;
}

// One pass over the calling thread's sources, in the documented order: sent, posted, quit,
// paint. True when *out was filled.
bool take_message(Queue& q, LPMSG out, HWND filter, UINT lo, UINT hi, bool remove) {
  // Runs window procedures before any lock is taken, so those procedures may post, send or destroy
  // windows, including the one being filtered for.
  handle_sent(q);
  {
    std::lock_guard<std::mutex> lock(q.mutex);
    for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
      if (!matches_window(filter, it->hwnd) || !in_range(it->message, lo, hi)) continue;
      *out = *it;
      if (remove) q.posted.erase(it);
      return true;
    }
    // The quit flag waits until the posted list is completely empty, not merely empty of matches:
    // one queued message that the filter rejects holds WM_QUIT back. The filter itself is not
    // applied to WM_QUIT.
    if (q.quit && q.posted.empty()) {
      *out = MSG{};
      out->message = WM_QUIT;
      out->wParam = static_cast<WPARAM>(q.quitCode);
      out->time = GetTickCount();
      if (remove) q.quit = false;
      return true;
    }
    // Cleared before the windows are scanned, so a hint raised during the scan is kept and makes
    // wait_for_work() return at once.
    q.paintHint = false;
  }
  if (filter != reinterpret_cast<HWND>(-1) && in_range(WM_PAINT, lo, hi)) {
    for (auto& w : thread_windows(q.thread)) {
      if (!matches_window(filter, w->hwnd)) continue;
      std::lock_guard<std::mutex> lock(w->mutex);
      if (w->destroying) continue;
      // WM_PAINT is never stored. It is produced again on each pass, whatever `remove` says, until
      // the window's update rectangle has no area.
      if (w->update.right > w->update.left && w->update.bottom > w->update.top) {
        *out = MSG{};
        out->hwnd = w->hwnd;
        out->message = WM_PAINT;
        out->time = GetTickCount();
        return true;
      }
    }
  }
  return false;
}

}  // namespace

void Queue::wake() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    // Waiters compare this counter with the value they saw earlier, so a wake-up counts even when
    // it leaves nothing in the sent list.
    ++generation;
  }
  cv.notify_all();
  // A thread with a pump sleeps inside the toolkit, where the condition variable cannot reach it.
  if (EventPump* p = pump.load()) p->wake();
}

// Creates the calling thread's queue on first use. The registry and the thread-local owner share
// it, and the owner's destructor retires it when the thread ends.
Queue& this_queue() {
  if (!t_queue.queue) {
    auto q = std::make_shared<Queue>();
    q->thread = GetCurrentThreadId();
    std::lock_guard<std::mutex> lock(queues_mutex());
    queues()[q->thread] = q;
    t_queue.queue = q;
  }
  return *t_queue.queue;
}

std::shared_ptr<Queue> queue_of(DWORD thread) {
  std::lock_guard<std::mutex> lock(queues_mutex());
  auto it = queues().find(thread);
  return it == queues().end() ? nullptr : it->second;
}

// The queue keeps the raw pointer and does not own the pump, so the pump must stay valid for as
// long as it is set here.
void set_thread_pump(EventPump* pump) {
  this_queue().pump = pump;
}

bool post(DWORD thread, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  std::shared_ptr<Queue> q;
  // Posting to oneself creates the queue if needed; another thread must already have one,
  // otherwise the call fails with ERROR_INVALID_THREAD_ID.
  if (thread == GetCurrentThreadId()) {
    this_queue();
    q = t_queue.queue;
  } else {
    q = queue_of(thread);
  }
  if (!q) {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(q->mutex);
    if (!q->alive) {
      SetLastError(ERROR_INVALID_THREAD_ID);
      return false;
    }
    if (q->posted.size() >= kQueueLimit) {
      SetLastError(ERROR_NOT_ENOUGH_QUOTA);
      return false;
    }
    MSG m{};
    m.hwnd = hwnd;
    m.message = msg;
    m.wParam = wp;
    m.lParam = lp;
    m.time = GetTickCount();
    q->posted.push_back(m);
  }
  // Called after the block above has released the mutex, since wake() locks the same one.
  q->wake();
  return true;
}

// Answers sends one at a time on the receiving thread. The lock covers only the removal, because
// the window procedure may itself reach this queue, for example by posting. If the window is gone,
// the result keeps its initial value and the sender is still released.
void handle_sent(Queue& q) {
  for (;;) {
    std::shared_ptr<SentMessage> s;
    {
      std::lock_guard<std::mutex> lock(q.mutex);
      if (q.sent.empty()) return;
      s = q.sent.front();
      q.sent.pop_front();
    }
    if (auto w = find_window(s->hwnd)) s->result = call_proc(*w, s->msg, s->wp, s->lp);
    s->done = true;
    if (s->replyTo) s->replyTo->wake();
  }
}

// Removes only posted messages. Sends still waiting for the window stay queued, and handle_sent()
// completes them without a call.
void drop_window_messages(DWORD thread, HWND hwnd) {
  auto q = queue_of(thread);
  if (!q) return;
  std::lock_guard<std::mutex> lock(q->mutex);
  q->posted.erase(std::remove_if(q->posted.begin(), q->posted.end(),
                                 [hwnd](const MSG& m) { return m.hwnd == hwnd; }),
                  q->posted.end());
}

void wait_for_work(Queue& q) {
  // With a pump, the toolkit does the waiting and the condition variable is not used.
  if (EventPump* p = q.pump.load()) {
    p->pump(true);
    return;
  }
  std::unique_lock<std::mutex> lock(q.mutex);
  uint64_t seen = q.generation;
  if (!q.sent.empty() || q.paintHint) return;
  q.cv.wait(lock, [&] { return q.generation != seen || !q.sent.empty(); });
}

}  // namespace plx

using namespace plx;

BOOL GetMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax) {
  PLX_FAULT_POINT("GetMessageA", -1);
  if (!lpMsg) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  // The -1 filter is not a real handle, so it must skip the window lookup.
  if (hWnd && hWnd != reinterpret_cast<HWND>(-1) && !find_window(hWnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return -1;
  }
  Queue& q = this_queue();
  for (;;) {
    if (EventPump* p = q.pump.load()) p->pump(false);
    uint64_t before;
    {
      std::lock_guard<std::mutex> lock(q.mutex);
      before = q.generation;
    }
    if (take_message(q, lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, true)) {
      // Reached only for messages taken off the queue; PeekMessageA likewise skips it when it
      // merely looks.
      note_key_message(*lpMsg);
      return lpMsg->message == WM_QUIT ? 0 : 1;
    }
    // A sent message handled during the pass may have destroyed the filtered window. Without this
    // second check the loop could wait for messages that can no longer come.
    if (hWnd && hWnd != reinterpret_cast<HWND>(-1) && !find_window(hWnd)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return -1;
    }
    {
      std::lock_guard<std::mutex> lock(q.mutex);
      if (q.generation != before) continue;
    }
    wait_for_work(q);
  }
}

BOOL PeekMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg) {
  PLX_FAULT_POINT("PeekMessageA", FALSE);
  if (!lpMsg) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (hWnd && hWnd != reinterpret_cast<HWND>(-1) && !find_window(hWnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  Queue& q = this_queue();
  if (EventPump* p = q.pump.load()) p->pump(false);
  bool remove = (wRemoveMsg & PM_REMOVE) != 0;
  if (!take_message(q, lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, remove)) return FALSE;
  if (remove) note_key_message(*lpMsg);
  return TRUE;
}

BOOL PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  PLX_FAULT_POINT("PostMessageA", FALSE);
  if (!hWnd) return post(GetCurrentThreadId(), nullptr, Msg, wParam, lParam) ? TRUE : FALSE;
  auto w = find_window(hWnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return post(w->thread, hWnd, Msg, wParam, lParam) ? TRUE : FALSE;
}

BOOL PostThreadMessageA(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam) {
  PLX_FAULT_POINT("PostThreadMessageA", FALSE);
  if (idThread == GetCurrentThreadId()) this_queue();
  return post(idThread, nullptr, Msg, wParam, lParam) ? TRUE : FALSE;
}

LRESULT SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  auto w = find_window(hWnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // A send within one thread is a direct call that bypasses the queue, so it overtakes everything
  // already posted.
  if (w->thread == GetCurrentThreadId()) return call_proc(*w, Msg, wParam, lParam);
  auto target = queue_of(w->thread);
  if (!target) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  Queue& me = this_queue();
  auto s = std::make_shared<SentMessage>();
  s->hwnd = hWnd;
  s->msg = Msg;
  s->wp = wParam;
  s->lp = lParam;
  s->replyTo = &me;
  {
    std::lock_guard<std::mutex> lock(target->mutex);
    if (!target->alive) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    target->sent.push_back(s);
  }
  target->wake();
  while (!s->done) {
    // Keep answering incoming sends while waiting. If two threads send to each other at once, each
    // needs the other to run its window procedure, and without this both would wait forever.
    handle_sent(me);
    if (s->done) break;
    if (EventPump* p = me.pump.load()) {
      p->pump(true);
      continue;
    }
    std::unique_lock<std::mutex> lock(me.mutex);
    uint64_t seen = me.generation;
    if (s->done || !me.sent.empty()) continue;
    me.cv.wait(lock, [&] { return s->done || me.generation != seen || !me.sent.empty(); });
  }
  return s->result;
}

void PostQuitMessage(int nExitCode) {
  Queue& q = this_queue();
  {
    std::lock_guard<std::mutex> lock(q.mutex);
    // Only a flag is set, so messages already posted are still delivered first. A second call
    // before WM_QUIT is taken just replaces the exit code.
    q.quit = true;
    q.quitCode = nExitCode;
  }
  q.wake();
}

BOOL TranslateMessage(const MSG* lpMsg) {
  if (!lpMsg) return FALSE;
  UINT m = lpMsg->message;
  if (m != WM_KEYDOWN && m != WM_KEYUP && m != WM_SYSKEYDOWN && m != WM_SYSKEYUP) return FALSE;
  // Key releases count as translated but produce no character.
  if (m == WM_KEYUP || m == WM_SYSKEYUP) return TRUE;
  UINT charMsg = m == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR;
  std::u32string text;
  KeyRecord rec;
  // Bits 16 to 23 of lParam, the scan code of a key message, select the recorded key together with
  // the virtual key.
  int slot = static_cast<int>((lpMsg->lParam >> 16) & 0xFF);
  UINT vk = static_cast<UINT>(lpMsg->wParam);
  if (find_key(slot, vk, &rec)) {
    text = rec.text;
  } else {
    // A key message that no backend made (posted by the program): the keys whose
    // character does not depend on the keyboard layout.
    if (vk >= 'A' && vk <= 'Z') text = std::u32string(1, static_cast<char32_t>(vk + 32));
    if (vk >= '0' && vk <= '9') text = std::u32string(1, static_cast<char32_t>(vk));
    if (vk == VK_SPACE) text = U" ";
    if (vk == VK_RETURN) text = U"\r";
    if (vk == VK_ESCAPE) text = U"\x1b";
    if (vk == VK_BACK) text = U"\b";
    if (vk == VK_TAB) text = U"\t";
  }
  DWORD thread = GetCurrentThreadId();
  LPARAM lp = lpMsg->lParam;
  for (char32_t c : text) {
    if (c >= 0x10000) {
      // Characters above 0xFFFF are posted as a UTF-16 surrogate pair, high half first. For
      // 0x1F600, v is 0xF600, which gives 0xD83D and then 0xDE00.
      char32_t v = c - 0x10000;
      post(thread, lpMsg->hwnd, charMsg, 0xD800 + (v >> 10), lp);
      post(thread, lpMsg->hwnd, charMsg, 0xDC00 + (v & 0x3FF), lp);
    } else {
      post(thread, lpMsg->hwnd, charMsg, c, lp);
    }
  }
  return TRUE;
}

LRESULT DispatchMessageA(const MSG* lpMsg) {
  if (!lpMsg) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Thread messages have no window procedure to go to, so this is not treated as an error.
  if (!lpMsg->hwnd) return 0;
  auto w = find_window(lpMsg->hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // A window procedure runs only on the thread that owns its window; SendMessageA is the way to
  // cross threads.
  if (w->thread != GetCurrentThreadId()) {
    SetLastError(ERROR_WINDOW_OF_OTHER_THREAD);
    return 0;
  }
  return call_proc(*w, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
}
