// The Qt backend: a top-level widget that holds the menu bar and, below it, the client
// widget that paints the window's framebuffer. Children are placed by hand, not by a layout,
// so the client size is exact before the window is shown and after.
#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>

#include "user/core.h"
#include "user/menu.h"
#include "user/qt/qt_app.h"
#include "user/qt/qt_testing.h"
#include "win32/error.h"

namespace plx {
namespace {

// Turns a Qt key into a Win32 virtual-key code, or 0 where there is none, which makes post_key
// send characters without key messages. Qt names a key by the character it gives after Shift,
// while Win32 names the physical key, so both characters of a US key share one case: Shift+1
// arrives as Key_Exclam and becomes '1'. Letters, digits and F1 to F12 are consecutive in both
// sets, so an offset is enough: Key_C is 2 past Key_A and gives 'C'.
UINT vk_from_qt(int key) {
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return 'A' + (key - Qt::Key_A);
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return '0' + (key - Qt::Key_0);
  if (key >= Qt::Key_F1 && key <= Qt::Key_F12) return VK_F1 + (key - Qt::Key_F1);
  switch (key) {
    case Qt::Key_Escape:
      return VK_ESCAPE;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return VK_RETURN;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
      return VK_TAB;
    case Qt::Key_Backspace:
      return VK_BACK;
    case Qt::Key_Space:
      return VK_SPACE;
    case Qt::Key_Left:
      return VK_LEFT;
    case Qt::Key_Right:
      return VK_RIGHT;
    case Qt::Key_Up:
      return VK_UP;
    case Qt::Key_Down:
      return VK_DOWN;
    case Qt::Key_Home:
      return VK_HOME;
    case Qt::Key_End:
      return VK_END;
    case Qt::Key_PageUp:
      return VK_PRIOR;
    case Qt::Key_PageDown:
      return VK_NEXT;
    case Qt::Key_Insert:
      return VK_INSERT;
    case Qt::Key_Delete:
      return VK_DELETE;
    case Qt::Key_Pause:
      return VK_PAUSE;
    case Qt::Key_Shift:
      return VK_SHIFT;
    case Qt::Key_Control:
      return VK_CONTROL;
    case Qt::Key_Alt:
      return VK_MENU;
    case Qt::Key_CapsLock:
      return VK_CAPITAL;
    case Qt::Key_Slash:
    case Qt::Key_Question:
      return VK_OEM_2;
    case Qt::Key_Semicolon:
    case Qt::Key_Colon:
      return VK_OEM_1;
    case Qt::Key_Equal:
    case Qt::Key_Plus:
      return VK_OEM_PLUS;
    case Qt::Key_Comma:
    case Qt::Key_Less:
      return VK_OEM_COMMA;
    case Qt::Key_Minus:
    case Qt::Key_Underscore:
      return VK_OEM_MINUS;
    case Qt::Key_Period:
    case Qt::Key_Greater:
      return VK_OEM_PERIOD;
    case Qt::Key_QuoteLeft:
    case Qt::Key_AsciiTilde:
      return VK_OEM_3;
    case Qt::Key_BracketLeft:
    case Qt::Key_BraceLeft:
      return VK_OEM_4;
    case Qt::Key_Backslash:
    case Qt::Key_Bar:
      return VK_OEM_5;
    case Qt::Key_BracketRight:
    case Qt::Key_BraceRight:
      return VK_OEM_6;
    case Qt::Key_Apostrophe:
    case Qt::Key_QuoteDbl:
      return VK_OEM_7;
    // Shifted digits of a US keyboard.
    case Qt::Key_Exclam:
      return '1';
    case Qt::Key_At:
      return '2';
    case Qt::Key_NumberSign:
      return '3';
    case Qt::Key_Dollar:
      return '4';
    case Qt::Key_Percent:
      return '5';
    case Qt::Key_AsciiCircum:
      return '6';
    case Qt::Key_Ampersand:
      return '7';
    case Qt::Key_Asterisk:
      return '8';
    case Qt::Key_ParenLeft:
      return '9';
    case Qt::Key_ParenRight:
      return '0';
  }
  return 0;
}

// Reports a Qt key event to the window's queue as Win32 key messages.
void post_key(HWND hwnd, QKeyEvent* e, bool down) {
  UINT vk = vk_from_qt(e->key());
  Qt::KeyboardModifiers mods = e->modifiers();
  bool alt = mods & Qt::AltModifier;
  std::u32string text;
  if (down) {
    // Decoding to UTF-32 makes a surrogate pair one character. The test below drops NUL and lets
    // control characters through, so Ctrl+A still delivers 0x01. A release leaves the text empty.
    std::u32string t = e->text().toStdU32String();
    for (char32_t c : t)
      if (c >= 0x20 || c == '\r' || c == '\b' || c == '\t' || c == 0x1b || (c >= 1 && c < 0x20))
        text.push_back(c);
  }
  if (vk == 0) {
    // A key without a virtual-key code (an input method's text): characters only.
    for (char32_t c : text) NotifyInput(hwnd, alt ? WM_SYSCHAR : WM_CHAR, c, alt ? 1 << 29 : 0);
    return;
  }
  KeyRecord rec;
  rec.vk = vk;
  rec.text = text;
  rec.shift = mods & Qt::ShiftModifier;
  rec.ctrl = mods & Qt::ControlModifier;
  rec.alt = alt;
  // The text and modifiers do not fit in a key message, so they go into a record, and the message
  // carries the record's slot number where Win32 puts the scan code, from bit 16 up.
  int slot = record_key(rec);
  // The low word is the repeat count 1, bit 29 means Alt is held, bit 30 that the key was down
  // before and bit 31 that it is being released. With slot 5, pressing Alt+F4 gives 0x20050001 and
  // releasing it gives 0xE0050001. The cast on bit 31 keeps the shift out of a 32-bit int's sign
  // bit.
  LPARAM lp = 1 | (static_cast<LPARAM>(slot) << 16);
  if (alt) lp |= 1 << 29;
  if (!down)
    lp |= (1 << 30) | (static_cast<LPARAM>(1) << 31);
  else if (e->isAutoRepeat())
    lp |= 1 << 30;
  // F10 counts as a system key even without Alt, as on Windows.
  UINT msg =
      alt || vk == VK_F10 ? (down ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (down ? WM_KEYDOWN : WM_KEYUP);
  NotifyInput(hwnd, msg, vk, lp);
}

// The state shared by the client widget and the framebuffer's presenting thread.
struct PresentState {
  // Guards dirty. The flag below is cleared under it too, together with taking the area.
  std::mutex mutex;
  // The bounding box of what was presented since the last flush, in client pixels; empty when
  // nothing is waiting.
  QRect dirty;
  // True from the moment a presenting thread claims the flush event until flush() runs, so a burst
  // of presents costs one event.
  std::atomic<bool> scheduled{false};
  // Counts the paints that really drew framebuffer pixels; QtRepaintCount reads it.
  std::atomic<int> repaints{0};
};

// Paints the framebuffer and passes keys to the window's queue. It holds the present state by
// shared pointer, so the state stays valid whichever of widget and backend goes first.
class ClientWidget : public QWidget {
 public:
  // Posted by a presenting thread: the dirty area is due for a repaint.
  static constexpr QEvent::Type kFlushEvent = static_cast<QEvent::Type>(QEvent::User + 1);

  ClientWidget(HWND hwnd, std::shared_ptr<PresentState> st, QWidget* parent)
      : QWidget(parent), hwnd_(hwnd), state_(std::move(st)) {
    setFocusPolicy(Qt::StrongFocus);
    // The widget promises to cover its own area, so Qt does not erase it before a paint; erasing
    // would flicker between frames.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    // Without an input method in between, key presses arrive as plain key events for post_key.
    setAttribute(Qt::WA_InputMethodEnabled, false);
  }
  void flush() {
    QRect r;
    {
      std::lock_guard<std::mutex> lock(state_->mutex);
      r = state_->dirty;
      state_->dirty = QRect();
      // Cleared in the same locked step that takes the area. A present that adds its area later
      // finds the flag false and posts a new event; one that added it earlier has its area in r.
      // Either way no area is left without a flush.
      state_->scheduled = false;
    }
    // update() just queues a paint, so several areas may merge into one paintEvent, which then
    // reads the newest pixels.
    if (!r.isEmpty()) update(r);
  }

 protected:
  bool event(QEvent* e) override {
    if (e->type() == kFlushEvent) {
      flush();
      return true;
    }
    // Every key belongs to the window procedure: no Qt shortcut (menu-bar mnemonics
    // included) may take an Alt+key before the program's accelerators see it.
    if (e->type() == QEvent::ShortcutOverride) {
      e->accept();
      return true;
    }
    if (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease) {
      // Handled here and not passed on to QWidget, so Tab also reaches the program instead of
      // moving the focus.
      post_key(hwnd_, static_cast<QKeyEvent*>(e), e->type() == QEvent::KeyPress);
      return true;
    }
    return QWidget::event(e);
  }
  void paintEvent(QPaintEvent* e) override {
    QPainter p(this);
    struct Ctx {
      QPainter* p;
      QRect area;
      bool drawn = false;
    } ctx{&p, e->rect()};
    // The pixels are borrowed for the length of the callback, so the drawing happens inside it and
    // the context travels through the void pointer.
    ReadFramebuffer(
        hwnd_,
        [](void* c, const uint32_t* px, int w, int h, int stride) {
          auto* x = static_cast<Ctx*>(c);
          if (!px || w <= 0 || h <= 0) return;
          // The image wraps the pixels without copying them. The stride counts pixels, hence the 4
          // bytes for each, and RGB32 ignores the top byte, so the framebuffer's alpha has no
          // effect.
          QImage img(reinterpret_cast<const uchar*>(px), w, h, stride * 4, QImage::Format_RGB32);
          // The exposed area may reach past the framebuffer, for example just after the window
          // grew; the part outside is not drawn.
          QRect r = x->area & QRect(0, 0, w, h);
          if (!r.isEmpty()) x->p->drawImage(r.topLeft(), img, r);
          x->drawn = true;
        },
        &ctx);
    if (ctx.drawn) state_->repaints++;
  }

 private:
  HWND hwnd_;
  std::shared_ptr<PresentState> state_;
};

// The top-level window. It splits its area between the menu bar and the client widget; client must
// be set before the first resize or place_children call, since both use it unchecked.
class FrameWidget : public QWidget {
 public:
  explicit FrameWidget(HWND hwnd) : hwnd_(hwnd) {}
  QMenuBar* bar = nullptr;
  ClientWidget* client = nullptr;

  int menu_height(int width) const {
    if (!bar) return 0;
    // A narrow bar wraps onto more rows, so its height depends on the width. A result of zero or
    // less means the bar gives no such height, and the size hint serves instead.
    int h = bar->heightForWidth(width);
    return h > 0 ? h : bar->sizeHint().height();
  }
  void place_children() {
    int w = width(), h = height();
    // The limit keeps the client height from going negative in a very low window. At 640x500 with
    // a 22 pixel bar, the client gets 640x478 at y = 22.
    int mh = std::min(menu_height(w), h);
    if (bar) bar->setGeometry(0, 0, w, mh);
    client->setGeometry(0, mh, w, h - mh);
  }

 protected:
  void resizeEvent(QResizeEvent* e) override {
    QWidget::resizeEvent(e);
    place_children();
    NotifyClientResized(hwnd_, client->width(), client->height());
  }
  void closeEvent(QCloseEvent* e) override {
    // The program decides whether to close: Qt's own close is refused, and the frame stays until
    // the backend's destroy().
    e->ignore();
    NotifyCloseRequested(hwnd_);
  }
  bool event(QEvent* e) override {
    if (e->type() == QEvent::ShortcutOverride) {
      e->accept();
      return true;
    }
    return QWidget::event(e);
  }

 private:
  HWND hwnd_;
};

QIcon icon_of(HICON h) {
  const unsigned char* png = nullptr;
  size_t size = 0;
  UINT stock = 0;
  // A null or unknown handle gives an empty icon, which adds nothing when set_icons merges it.
  if (!h || !icon_png(h, &png, &size, &stock)) return QIcon();
  if (png) {
    QPixmap pm;
    // PNG data that fails to load ends in an empty icon; the stock pictures below serve handles
    // that carry no PNG.
    if (pm.loadFromData(png, static_cast<uint>(size), "PNG")) return QIcon(pm);
    return QIcon();
  }
  QStyle* s = QApplication::style();
  switch (stock) {
    case 32513:
      return s->standardIcon(QStyle::SP_MessageBoxCritical);
    case 32514:
      return s->standardIcon(QStyle::SP_MessageBoxQuestion);
    case 32515:
      return s->standardIcon(QStyle::SP_MessageBoxWarning);
    case 32516:
      return s->standardIcon(QStyle::SP_MessageBoxInformation);
  }
  return s->standardIcon(QStyle::SP_ComputerIcon);
}

QString mnemonic_text(const std::string& s) {
  return QString::fromUtf8(s.c_str());
}

// The character after a single "&" (lower case), or 0.
char32_t mnemonic_of(const QString& text) {
  // A doubled "&" is a literal one and both characters are skipped, so "A&&B &Copy" gives 'c'. A
  // lone "&" at the end has no character after it and is not looked at.
  for (int i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '&') continue;
    if (text[i + 1] == '&') {
      ++i;
      continue;
    }
    return text[i + 1].toLower().unicode();
  }
  return 0;
}

class QtBackend;
std::mutex g_live_mutex;
// The windows that currently have a QtBackend, for lookup by handle. The pointers are not owned:
// create() adds the entry and destroy() removes it before the frame is deleted.
std::map<HWND, QtBackend*> g_live;

// Drives one FrameWidget for the core. The other calls use frame_ unchecked, so they belong
// between create() and destroy(). The frame owns the client and the menu bar as Qt children.
class QtBackend : public WindowBackend {
 public:
  ~QtBackend() override { destroy(); }

  bool create(const BackendWindowParams& p) override {
    hwnd_ = p.hwnd;
    frame_ = new FrameWidget(hwnd_);
    frame_->setWindowTitle(QString::fromUtf8(p.title));
    frame_->client = new ClientWidget(hwnd_, state_, frame_);
    client_ = frame_->client;
    build_menu(p.menu);
    int x = p.x, y = p.y;
    if (p.defaultPos) {
      QRect avail = QGuiApplication::primaryScreen()
                        ? QGuiApplication::primaryScreen()->availableGeometry()
                        : QRect(0, 0, 1024, 768);
      // Centred in the free screen area: 640x500 on 1920x1080 lands at 640, 290. The max keeps the
      // top-left corner, and with it the menu, on screen when the window is larger than the area.
      x = avail.x() + std::max(0, (avail.width() - p.width) / 2);
      y = avail.y() + std::max(0, (avail.height() - p.height) / 2);
    }
    frame_->setGeometry(x, y, p.width, p.height);
    // Qt holds back the resize event of a hidden widget until it is shown, so the children are
    // placed by hand to make the client size right at once.
    frame_->place_children();
    std::lock_guard<std::mutex> lock(g_live_mutex);
    g_live[hwnd_] = this;
    return true;
  }
  void destroy() override {
    // The destructor calls this again, so a second call must do nothing.
    if (!frame_) return;
    {
      std::lock_guard<std::mutex> lock(g_live_mutex);
      g_live.erase(hwnd_);
    }
    frame_->hide();
    delete frame_;
    frame_ = nullptr;
  }
  void show(bool visible) override {
    if (!visible) {
      frame_->hide();
      return;
    }
    frame_->show();
    activate();
  }
  void set_title(const char* title) override { frame_->setWindowTitle(QString::fromUtf8(title)); }
  RECT window_rect() override {
    QRect g = frame_->geometry();
    return RECT{g.x(), g.y(), g.x() + g.width(), g.y() + g.height()};
  }
  SIZE client_size() override {
    frame_->place_children();
    return SIZE{frame_->client->width(), frame_->client->height()};
  }
  bool set_window_rect(int x, int y, int width, int height) override {
    frame_->setGeometry(x, y, width, height);
    frame_->place_children();
    return true;
  }
  void activate() override {
    frame_->raise();
    frame_->activateWindow();
    frame_->client->setFocus(Qt::ActiveWindowFocusReason);
  }
  // The frame itself stays enabled: Qt would disable the dialogs parented to it as well.
  // The menu bar keeps its look, as on Windows; the core refuses its commands meanwhile.
  void set_enabled(bool enabled) override { frame_->client->setEnabled(enabled); }
  void menu_changed(HMENU menu) override {
    build_menu(menu);
    frame_->place_children();
    // The frame keeps its size when the menu changes, but a bar that appears, goes or wraps
    // differently changes the client area, and no resize event would report that.
    NotifyClientResized(hwnd_, frame_->client->width(), frame_->client->height());
  }
  bool open_menu(char32_t ch) override {
    if (!frame_->bar) return false;
    for (QAction* a : frame_->bar->actions()) {
      // The characters are compared as they are, and mnemonic_of gives lower case, so ch must be
      // lower case to match.
      if (mnemonic_of(a->text()) == ch && a->isEnabled()) {
        frame_->bar->setActiveAction(a);
        return true;
      }
    }
    return false;
  }
  void set_icons(HICON big, HICON small) override {
    QIcon icon = icon_of(big);
    QIcon sm = icon_of(small);
    // The small icon's pixmaps join the big one's in a single QIcon, from which Qt picks by size.
    for (const QSize& s : sm.availableSizes()) icon.addPixmap(sm.pixmap(s));
    frame_->setWindowIcon(icon);
  }
  void present(const uint32_t*, int, int, int, const RECT& c) override {
    {
      std::lock_guard<std::mutex> lock(state_->mutex);
      // Win32's right and bottom lie outside the rectangle, so plain differences give the size:
      // 10, 20, 110, 70 becomes 100x50 at 10, 20. The area must be merged before the flag is
      // tested, or a flush could run without it.
      state_->dirty |= QRect(c.left, c.top, c.right - c.left, c.bottom - c.top);
    }
    if (state_->scheduled.exchange(true)) return;
    // Any thread: only the guarded pointer made on the window's thread is touched here.
    QPointer<ClientWidget> client = client_;
    if (!client) return;
    // A bare event carries nothing this thread wrote: everything the flush reads is under
    // the state's lock, so ThreadSanitizer, blind to Qt's own queue locks, sees the hand-off
    // too. Qt drops the event should the widget be deleted first.
    QCoreApplication::postEvent(client.data(), new QEvent(ClientWidget::kFlushEvent));
  }

  FrameWidget* frame() const { return frame_; }
  int repaints() const { return state_->repaints; }

 private:
  void build_menu(HMENU menu) {
    if (!menu) {
      delete frame_->bar;
      frame_->bar = nullptr;
      return;
    }
    // A new bar each time: clearing one would leave its old popups behind.
    delete frame_->bar;
    frame_->bar = new QMenuBar(frame_);
    // Keeps the bar inside the frame even on desktops with a global menu bar; place_children
    // counts on its height.
    frame_->bar->setNativeMenuBar(false);
    fill(frame_->bar, nullptr, menu);
    // A child added to a visible parent stays hidden until it is shown.
    if (frame_->isVisible()) frame_->bar->show();
  }
  // Fills the bar itself while into is null and a popup otherwise, calling itself for nested
  // popups. Separators directly on the bar are left out.
  void fill(QMenuBar* bar, QMenu* into, HMENU menu) {
    for (const MenuItem& it : menu_items(menu)) {
      if (it.flags & MF_SEPARATOR) {
        if (into) into->addSeparator();
        continue;
      }
      QString text = mnemonic_text(it.text);
      bool enabled = !(it.flags & (MF_GRAYED | MF_DISABLED));
      if (it.popup) {
        QMenu* sub = into ? into->addMenu(text) : bar->addMenu(text);
        sub->setEnabled(enabled);
        fill(bar, sub, it.popup);
        continue;
      }
      QAction* a = into ? into->addAction(text) : bar->addAction(text);
      a->setEnabled(enabled);
      if (it.flags & MF_CHECKED) {
        a->setCheckable(true);
        a->setChecked(true);
      }
      // The handler takes copies of the handle and id, so it needs neither the backend nor the
      // item list, and the connection ends with the action.
      HWND h = hwnd_;
      UINT id = it.id;
      QObject::connect(a, &QAction::triggered, a, [a, h, id] {
        // Qt flips a checkable action's state itself; the program owns it.
        if (a->isCheckable()) a->setChecked(!a->isChecked());
        NotifyMenuCommand(h, id);
      });
    }
  }

  HWND hwnd_ = nullptr;
  FrameWidget* frame_ = nullptr;
  QPointer<ClientWidget> client_;
  std::shared_ptr<PresentState> state_ = std::make_shared<PresentState>();
};

QtBackend* live(HWND h) {
  // The lock covers the lookup alone; the returned pointer is good while the window's backend is
  // not destroyed.
  std::lock_guard<std::mutex> lock(g_live_mutex);
  auto it = g_live.find(h);
  return it == g_live.end() ? nullptr : it->second;
}

}  // namespace

std::unique_ptr<WindowBackend> make_default_backend() {
  // On refusal ensure_qt has already set the last error, so the caller just gets null.
  if (!ensure_qt()) return nullptr;
  return std::make_unique<QtBackend>();
}

int toolkit_menu_height() {
  if (!QCoreApplication::instance() && !ensure_qt()) return 0;
  // Measured once, on a throwaway bar with one sample entry, and kept for later calls. A refusal
  // above is not kept, so a later call may still measure.
  static int h = [] {
    QMenuBar bar;
    bar.addMenu(QStringLiteral("&File"));
    return bar.sizeHint().height();
  }();
  return h;
}

QWidget* QtFrameWidget(HWND hwnd) {
  QtBackend* b = live(hwnd);
  // A window that has no QtBackend may be a dialog, which is kept in a separate table.
  return b ? b->frame() : dialog_widget(hwnd);
}
QWidget* QtClientWidget(HWND hwnd) {
  QtBackend* b = live(hwnd);
  return b && b->frame() ? b->frame()->client : nullptr;
}
int QtRepaintCount(HWND hwnd) {
  QtBackend* b = live(hwnd);
  // -1 tells a window without a live QtBackend from one that has not painted yet.
  return b ? b->repaints() : -1;
}

}  // namespace plx
