// Modal dialogs from templates, message boxes and the open-file dialog, on Qt widgets.
// Each runs its own loop that keeps dispatching the thread's posted messages.
#include <fontconfig/fontconfig.h>

#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <cmath>
#include <cstring>
#include <map>

#include "core/fault.h"
#include "user/core.h"
#include "user/qt/qt_app.h"
#include "user/qt/qt_testing.h"
#include "user/wildcard.h"
#include "win32/error.h"
#include "win32/gdi.h"

namespace plx {
namespace {

// MulDiv: rounds to nearest, halves away from zero; -1 on a zero divisor.
int mul_div(int a, int b, int c) {
  if (c == 0) return -1;
  // The product is formed in 64 bits, so two large ints cannot overflow before the division.
  long long p = static_cast<long long>(a) * b;
  long long q = p / c, r = p % c;
  // Division cuts toward zero, so half a divisor or more left over moves the result one step
  // outward: 7 * 6 / 4 is 10 with 2 left and gives 11, and -7 gives -11. The sign comes from the
  // operands because q may be 0, as in -1 * 1 / 2, which gives -1.
  if (2 * std::llabs(r) >= std::llabs(static_cast<long long>(c)))
    q += ((p < 0) != (c < 0)) ? -1 : 1;
  return static_cast<int>(q);
}

// The installed face that fontconfig gives for a template's font name, preferring faces that
// cover Japanese ("MS UI Gothic" becomes a Japanese Gothic face).
std::string map_face(const char* face) {
  // The given name is also the answer when fontconfig cannot start or finds no match.
  std::string result = face ? face : "";
  if (!FcInit()) return result;
  FcPattern* pat = FcPatternCreate();
  FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(result.c_str()));
  FcPatternAddString(pat, FC_LANG, reinterpret_cast<const FcChar8*>("ja"));
  // FcFontMatch expects a pattern that has been through both substitutions: the first applies the
  // configured aliases, the second fills in defaults.
  FcConfigSubstitute(nullptr, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult res;
  FcPattern* match = FcFontMatch(nullptr, pat, &res);
  if (match) {
    FcChar8* family = nullptr;
    if (FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch && family)
      result = reinterpret_cast<const char*>(family);
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pat);
  return result;
}

// The measure of a dialog font: average character width and line height in pixels, with the pixel
// size and face they were taken from, so that widgets can use the same font.
struct BaseUnits {
  int cx = 0, cy = 0, pixelHeight = 0;
  std::string family;
};

// The dialog font's average character width (the extent of the 52 Latin letters / 52,
// rounded) and its height, measured with the platform's own text engine.
BaseUnits base_units(const char* face, int points) {
  BaseUnits u;
  u.family = map_face(face && *face ? face : "sans-serif");
  // Points become pixels at a fixed 96 dpi: 9 points give 12 pixels. Zero or negative sizes count
  // as 9 points.
  u.pixelHeight = mul_div(points > 0 ? points : 9, 96, 72);
  HDC dc = CreateCompatibleDC(nullptr);
  // A negative height asks for the size of the characters themselves, without the internal leading
  // that a positive one includes.
  HFONT font = CreateFontA(-u.pixelHeight, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                           0, 0, 0, 0, u.family.c_str());
  if (dc && font) {
    HGDIOBJ old = SelectObject(dc, font);
    TEXTMETRICA tm{};
    SIZE sz{};
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    if (GetTextMetricsA(dc, &tm) && GetTextExtentPoint32A(dc, kLetters, 52, &sz)) {
      // Adding half of 52 rounds to nearest: an extent of 338 is 6.5 a letter and gives 7.
      u.cx = (sz.cx + 26) / 52;
      u.cy = tm.tmHeight;
    }
    // The font must be out of the context before it is deleted.
    SelectObject(dc, old);
  }
  if (font) DeleteObject(font);
  if (dc) DeleteDC(dc);
  // If the measurement above failed, both units are still 0 and would collapse a dialog to
  // nothing, so Qt's metrics for the same face and pixel size take over.
  if (u.cx <= 0 || u.cy <= 0) {
    QFont f(QString::fromUtf8(u.family.c_str()));
    f.setPixelSize(u.pixelHeight);
    QFontMetrics fm(f);
    u.cx = (fm.horizontalAdvance(
                QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) +
            26) /
           52;
    u.cy = fm.height();
  }
  return u;
}

// "&&" is "&", a single "&" marks a mnemonic (dropped: labels have no keyboard focus).
QString static_text(const char* text, DWORD style) {
  QString s = QString::fromUtf8(text ? text : "");
  if (style & SS_NOPREFIX) return s;
  QString out;
  for (int i = 0; i < s.size(); ++i) {
    // Steps onto the character after the "&", which is then copied whatever it is: "&&" yields "&"
    // and "&Open" yields "Open". A lone "&" at the end is dropped by the next branch.
    if (s[i] == '&' && i + 1 < s.size())
      ++i;
    else if (s[i] == '&')
      continue;
    out += s[i];
  }
  return out;
}

// The dialog widget: keys and the close box become commands for the dialog procedure.
class DialogWidget : public QDialog {
 public:
  // Null until WidgetBackend::create fills it in; the handlers below send nothing before that.
  HWND hwnd = nullptr;
  QWidget* client = nullptr;

 protected:
  // Qt calls this for Escape. The base version would hide the dialog; here it becomes a Cancel
  // command, and the dialog stays until its procedure calls EndDialog.
  void reject() override {
    if (hwnd) NotifyInput(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
  }
  void closeEvent(QCloseEvent* e) override {
    e->ignore();
    if (hwnd) NotifyCloseRequested(hwnd);
  }
};

std::mutex g_widgets_mutex;
// Widgets shown through WidgetBackend, by window handle and not owned; dialog_widget looks them
// up.
std::map<HWND, QWidget*> g_widgets;

// Wraps a ready-made widget as a window's backend. It owns the widget, but through a QPointer, so
// a widget that Qt deleted first, say along with its parent, is seen as null and not deleted
// twice. Nothing is presented, because Qt paints the content itself.
class WidgetBackend : public WindowBackend {
 public:
  explicit WidgetBackend(QWidget* w) : widget_(w) {}
  ~WidgetBackend() override { destroy(); }
  bool create(const BackendWindowParams& p) override {
    hwnd_ = p.hwnd;
    // A DialogWidget learns its handle here so that it can send commands; other widgets are left
    // as they are.
    if (auto* d = dynamic_cast<DialogWidget*>(widget_.data())) d->hwnd = hwnd_;
    widget_->setWindowTitle(QString::fromUtf8(p.title));
    if (!p.defaultPos) widget_->move(p.x, p.y);
    // The size is fixed because the items are placed at set positions and would not follow a
    // resize.
    widget_->setFixedSize(p.width, p.height);
    std::lock_guard<std::mutex> lock(g_widgets_mutex);
    g_widgets[hwnd_] = widget_;
    return true;
  }
  void destroy() override {
    if (!widget_) return;
    {
      std::lock_guard<std::mutex> lock(g_widgets_mutex);
      // Taken out of the table first, so a lookup by handle cannot find a widget that is being
      // deleted.
      g_widgets.erase(hwnd_);
    }
    widget_->hide();
    // This also clears the QPointer, so the destructor's second destroy() returns at once.
    delete widget_.data();
  }
  void show(bool visible) override {
    widget_->setVisible(visible);
    if (visible) activate();
  }
  void set_title(const char* title) override { widget_->setWindowTitle(QString::fromUtf8(title)); }
  RECT window_rect() override {
    QRect g = widget_->geometry();
    return RECT{g.x(), g.y(), g.x() + g.width(), g.y() + g.height()};
  }
  SIZE client_size() override { return SIZE{widget_->width(), widget_->height()}; }
  bool set_window_rect(int x, int y, int width, int height) override {
    widget_->move(x, y);
    widget_->setFixedSize(width, height);
    return true;
  }
  void activate() override {
    widget_->raise();
    widget_->activateWindow();
  }
  void set_enabled(bool enabled) override { widget_->setEnabled(enabled); }
  void present(const uint32_t*, int, int, int, const RECT&) override {}

 private:
  HWND hwnd_ = nullptr;
  QPointer<QWidget> widget_;
};

// ---- the dialog window class

LRESULT CALLBACK dialog_proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  auto w = find_window(h);
  if (!w) return 0;
  // No procedure is set while the window is being created; messages sent then get the default
  // handling below.
  if (w->dlgProc) {
    // Cleared before each call, so that a procedure that handles a message without setting a
    // result answers 0 and not an older message's value.
    w->msgResult = 0;
    INT_PTR r = w->dlgProc(h, m, wp, lp);
    // For WM_INITDIALOG the return value is itself the answer: DialogBoxParamA reads it to decide
    // on the focus. For other messages nonzero means handled, and the real result is in msgResult.
    if (m == WM_INITDIALOG) return r;
    if (r) return w->msgResult;
  }
  switch (m) {
    case WM_CLOSE:
      // A dialog's close box is its Cancel.
      PostMessageA(h, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
      return 0;
    case WM_COMMAND:
    // A command nobody handled needs no default, and Qt paints the background.
    case WM_ERASEBKGND:
      return 0;
  }
  return DefWindowProcA(h, m, wp, lp);
}

const char* dialog_class() {
  // The initializer of a static local runs once, so the class is registered on first use and not
  // again.
  static const char* name = [] {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = dialog_proc;
    wc.lpszClassName = "#32770 plx dialog";
    RegisterClassExA(&wc);
    return "#32770 plx dialog";
  }();
  return name;
}

// Declared early for use in this file; the definition further down reopens the same unnamed
// namespace.
const PlxDialogResource* find_dialog(LPCSTR name);

// The result of this thread's latest GetOpenFileNameA, as CommDlgExtendedError returns it; 0 after
// success or a plain cancel.
thread_local DWORD t_commdlg_error = 0;

// Disables the owner while a modal window runs and gives it back its activation after.
struct OwnerLock {
  HWND owner;
  bool wasEnabled = false;
  explicit OwnerLock(HWND o) : owner(o) {
    // EnableWindow returns nonzero if the window was already disabled, so the negation records
    // whether this lock did the disabling. An owner that was disabled before stays so afterwards.
    if (owner) wasEnabled = !EnableWindow(owner, FALSE);
  }
  ~OwnerLock() {
    // The owner may have been destroyed while the modal loop dispatched messages.
    if (!owner || !IsWindow(owner)) return;
    if (wasEnabled) EnableWindow(owner, TRUE);
    SetForegroundWindow(owner);
  }
};

QWidget* owner_widget(HWND owner) {
  return owner ? QtFrameWidget(owner) : nullptr;
}

}  // namespace

std::unique_ptr<WindowBackend> make_widget_backend(QWidget* widget) {
  return std::make_unique<WidgetBackend>(widget);
}

}  // namespace plx

using namespace plx;

namespace plx {
namespace {
const PlxDialogResource* find_dialog(LPCSTR name) {
  UINT id = 0;
  // Tested first, because such a "pointer" is really a small number and must not be read. A string
  // like "#101" also names an id, here 101; other names find nothing.
  if (IS_INTRESOURCE(name))
    id = static_cast<UINT>(reinterpret_cast<uintptr_t>(name));
  else if (name && name[0] == '#')
    id = static_cast<UINT>(atoi(name + 1));
  else
    return nullptr;
  return find_dialog_resource(id);
}
}  // namespace
}  // namespace plx

// Builds the template's items as Qt widgets, wraps them in a backend window, runs WM_INITDIALOG
// and then a modal loop until EndDialog is called or the window goes. Returns the value given to
// EndDialog, or -1 when the dialog could not be made or ended without one.
INT_PTR DialogBoxParamA(HINSTANCE hInstance, LPCSTR lpTemplateName, HWND hWndParent,
                        DLGPROC lpDialogFunc, LPARAM dwInitParam) {
  PLX_FAULT_POINT("DialogBoxParamA", -1);
  const PlxDialogResource* t = find_dialog(lpTemplateName);
  if (!t) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return -1;
  }
  if (hWndParent && !IsWindow(hWndParent)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return -1;
  }
  if (!ensure_qt()) return -1;
  BaseUnits u = base_units(t->fontFace, t->pointSize);
  // Template units are quarters of the average character width across and eighths of the font
  // height down. With a 6x12 font, a width of 50 is 75 pixels and a height of 14 is 21.
  auto px = [&](int x) { return mul_div(x, u.cx, 4); };
  auto py = [&](int y) { return mul_div(y, u.cy, 8); };

  auto* dlg = new DialogWidget();
  QFont font(QString::fromUtf8(u.family.c_str()));
  // The same face and pixel size as the measurement, or the text would not fit the rectangles
  // computed from it.
  font.setPixelSize(u.pixelHeight);
  dlg->setFont(font);
  dlg->setWindowModality(Qt::ApplicationModal);
  dlg->setSizeGripEnabled(false);
  HWND self = nullptr;
  // Buttons are collected first and connected later, because their handlers copy the window
  // handle, which does not exist yet.
  struct Pending {
    QPushButton* button;
    int id;
  };
  std::vector<Pending> buttons;
  for (int i = 0; i < t->count; ++i) {
    const PlxDialogItem& it = t->items[i];
    QRect r(px(it.x), py(it.y), px(it.cx), py(it.cy));
    std::string cls = it.windowClass ? it.windowClass : "";
    // Upper case makes the class comparison ignore case.
    for (char& c : cls) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    if (cls == "BUTTON") {
      auto* b = new QPushButton(QString::fromUtf8(it.text ? it.text : ""), dlg);
      b->setGeometry(r);
      // Qt would otherwise make whichever button has the focus the default one; the template's
      // choice has to hold.
      b->setAutoDefault(false);
      b->setDefault((it.style & 0xF) == BS_DEFPUSHBUTTON);
      // The id becomes the object name, by which dialog_item finds the widget again.
      b->setObjectName(QString::number(it.id));
      buttons.push_back({b, it.id});
    } else {
      // Any class other than BUTTON becomes a label.
      auto* l = new QLabel(static_text(it.text, it.style), dlg);
      // Stops Qt from taking text that looks like markup for rich text.
      l->setTextFormat(Qt::PlainText);
      l->setGeometry(r);
      int align = it.style & 0x3;
      l->setAlignment((align == SS_CENTER  ? Qt::AlignHCenter
                       : align == SS_RIGHT ? Qt::AlignRight
                                           : Qt::AlignLeft) |
                      Qt::AlignTop);
      l->setObjectName(QString::number(it.id));
    }
  }
  int x = CW_USEDEFAULT, y = 0;
  int w = px(t->cx), h = py(t->cy);
  if (QWidget* ow = owner_widget(hWndParent)) {
    QRect g = ow->geometry();
    // Centred over the owner: an owner at x = 100 that is 640 wide puts a 300 wide dialog at 270.
    // A dialog wider than its owner lines up with the owner's left edge. Without an owner widget,
    // x stays CW_USEDEFAULT.
    x = g.x() + std::max(0, (g.width() - w) / 2);
    y = g.y() + std::max(0, (g.height() - h) / 2);
  }
  // The backend takes over the widget. WS_VISIBLE is masked out so that the dialog does not appear
  // before WM_INITDIALOG has filled it in.
  self = CreateBackendWindow(make_widget_backend(dlg), 0, dialog_class(), t->caption,
                             t->style & ~WS_VISIBLE, x, y, w, h, nullptr, hInstance, nullptr);
  if (!self) return -1;
  for (auto& b : buttons) {
    int id = b.id;
    QObject::connect(b.button, &QPushButton::clicked, dlg,
                     [self, id] { NotifyInput(self, WM_COMMAND, MAKEWPARAM(id, 0), 0); });
  }
  auto win = find_window(self);
  win->owner = hWndParent;
  // Set after creation, so WM_INITDIALOG below is sent with the procedure in place and creation
  // messages do not reach it.
  win->dlgProc = lpDialogFunc;
  OwnerLock lock(hWndParent);
  QWidget* focus = nullptr;
  for (auto& b : buttons)
    if (b.button->isDefault()) focus = b.button;
  LRESULT init = call_proc(*win, WM_INITDIALOG, 0, dwInitParam);
  // The procedure may have ended or destroyed the dialog during WM_INITDIALOG; then it is not
  // shown and no loop runs.
  if (IsWindow(self) && !win->dialogEnded) {
    ShowWindow(self, SW_SHOW);
    // A nonzero answer asks for the default focus; zero means that the procedure chose its own.
    if (init && focus) focus->setFocus();
    run_modal([&] { return win->dialogEnded || !IsWindow(self); });
  }
  // Read before the window is destroyed below. A loop cut short by WM_QUIT, or a window destroyed
  // directly, gives -1.
  INT_PTR result = win->dialogEnded ? win->dialogResult : -1;
  if (IsWindow(self)) {
    // The owner takes input again before the dialog goes, as the documentation has it.
    if (hWndParent && IsWindow(hWndParent) && lock.wasEnabled) {
      EnableWindow(hWndParent, TRUE);
      // The owner has been given back already, so the lock's destructor is left with just the
      // activation.
      lock.wasEnabled = false;
    }
    DestroyWindow(self);
  }
  return result;
}

BOOL EndDialog(HWND hDlg, INT_PTR nResult) {
  auto w = find_window(hDlg);
  if (!w || !w->dlgProc) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // Nothing is destroyed here: the procedure that called this is still running. DialogBoxParamA
  // sees the flag in its loop and destroys the window itself.
  w->dialogResult = nResult;
  w->dialogEnded = true;
  // An empty message wakes the modal loop, which could otherwise keep waiting and not notice the
  // flag.
  PostMessageA(hDlg, WM_NULL, 0, 0);
  return TRUE;
}

// Dialog items are Qt widgets without window handles, so the result is null for a valid dialog
// too; the last error tells the two cases apart. The item text functions work by id instead.
HWND GetDlgItem(HWND hDlg, int) {
  if (!IsWindow(hDlg))
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  else
    SetLastError(ERROR_NOT_SUPPORTED);
  return nullptr;
}

static QWidget* dialog_item(HWND hDlg, int id) {
  QWidget* w = QtFrameWidget(hDlg);
  return w ? w->findChild<QWidget*>(QString::number(id)) : nullptr;
}

BOOL SetDlgItemTextA(HWND hDlg, int nIDDlgItem, LPCSTR lpString) {
  QWidget* w = dialog_item(hDlg, nIDDlgItem);
  QString s = QString::fromUtf8(lpString ? lpString : "");
  // qobject_cast passes null through, so a missing dialog or item ends in the same error branch as
  // a widget of another kind.
  if (auto* l = qobject_cast<QLabel*>(w))
    l->setText(s);
  else if (auto* b = qobject_cast<QPushButton*>(w))
    b->setText(s);
  else {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return TRUE;
}

UINT GetDlgItemTextA(HWND hDlg, int nIDDlgItem, LPSTR lpString, int cchMax) {
  QWidget* w = dialog_item(hDlg, nIDDlgItem);
  QString s;
  if (auto* l = qobject_cast<QLabel*>(w))
    s = l->text();
  else if (auto* b = qobject_cast<QPushButton*>(w))
    s = b->text();
  else {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (!lpString || cchMax <= 0) return 0;
  QByteArray u = s.toUtf8();
  // cchMax counts UTF-8 bytes here, and one is kept for the terminator: with cchMax = 1 there is
  // room for an empty string alone.
  size_t n =
      utf8_fit(u.constData(), static_cast<size_t>(u.size()), static_cast<size_t>(cchMax) - 1);
  std::memcpy(lpString, u.constData(), n);
  lpString[n] = '\0';
  return static_cast<UINT>(n);
}

LONG GetDialogBaseUnits(void) {
  BaseUnits u = base_units("sans-serif", 9);
  // Width in the low word, height in the high word, for a 9 point sans-serif face.
  return MAKELONG(u.cx, u.cy);
}

BOOL MapDialogRect(HWND hDlg, LPRECT lpRect) {
  if (!IsWindow(hDlg) || !lpRect) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  QWidget* w = QtFrameWidget(hDlg);
  QFont f = w ? w->font() : QFont();
  // base_units takes points, so the widget's pixel size is converted back: 12 pixels give 9
  // points, which become 12 pixels again. A font without a pixel size counts as 9 points.
  BaseUnits u = base_units(f.family().toUtf8().constData(),
                           f.pixelSize() > 0 ? mul_div(f.pixelSize(), 72, 96) : 9);
  lpRect->left = mul_div(lpRect->left, u.cx, 4);
  lpRect->right = mul_div(lpRect->right, u.cx, 4);
  lpRect->top = mul_div(lpRect->top, u.cy, 8);
  lpRect->bottom = mul_div(lpRect->bottom, u.cy, 8);
  return TRUE;
}

// ---- message box

int MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType) {
  PLX_FAULT_POINT("MessageBoxA", 0);
  if (hWnd && !IsWindow(hWnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (!ensure_qt()) return 0;
  // The box is a child of the owner's widget and is deleted with it; the QPointer lets the loop
  // and the cleanup notice that.
  QPointer<QMessageBox> box = new QMessageBox(owner_widget(hWnd));
  box->setWindowModality(Qt::ApplicationModal);
  box->setWindowTitle(QString::fromUtf8(lpCaption ? lpCaption : "エラー"));
  box->setText(QString::fromUtf8(lpText ? lpText : ""));
  switch (uType & 0xF0) {
    case MB_ICONHAND:
      box->setIcon(QMessageBox::Critical);
      break;
    case MB_ICONQUESTION:
      box->setIcon(QMessageBox::Question);
      break;
    case MB_ICONEXCLAMATION:
      box->setIcon(QMessageBox::Warning);
      break;
    case MB_ICONASTERISK:
      box->setIcon(QMessageBox::Information);
      break;
  }
  struct B {
    QMessageBox::StandardButton b;
    int id;
  };
  // The buttons in Win32 order, which the default-button number below counts along. An unknown
  // type gets a single OK.
  std::vector<B> bs;
  switch (uType & 0xF) {
    case MB_OKCANCEL:
      bs = {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
      break;
    case MB_ABORTRETRYIGNORE:
      bs = {{QMessageBox::Abort, IDABORT},
            {QMessageBox::Retry, IDRETRY},
            {QMessageBox::Ignore, IDIGNORE}};
      break;
    case MB_YESNOCANCEL:
      bs = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
      break;
    case MB_YESNO:
      bs = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
      break;
    case MB_RETRYCANCEL:
      bs = {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}};
      break;
    default:
      bs = {{QMessageBox::Ok, IDOK}};
      break;
  }
  QMessageBox::StandardButtons set;
  for (auto& b : bs) set |= b.b;
  box->setStandardButtons(set);
  // The default button's number, from 0: MB_DEFBUTTON2 is 0x100 and gives 1, which is No in a
  // Yes/No box. A number past the last button leaves the choice to Qt.
  size_t def = (uType & 0xF00) >> 8;
  if (def < bs.size()) box->setDefaultButton(bs[def].b);
  bool done = false;
  int result = 0;
  QObject::connect(box.data(), &QMessageBox::finished, box.data(), [&](int) {
    QAbstractButton* c = box->clickedButton();
    // The answer when no button was clicked, as with the close box: a box with OK alone still
    // returns IDOK, others IDCANCEL. A clicked button replaces it below.
    result = bs.size() == 1 ? bs[0].id : IDCANCEL;
    for (auto& b : bs)
      if (c && box->button(b.b) == c) result = b.id;
    done = true;
  });
  {
    OwnerLock lock(hWnd);
    // open() returns at once; the waiting is done by run_modal, so the thread's messages are still
    // dispatched.
    box->open();
    box->activateWindow();
    run_modal([&] { return done || !box; });
    if (box) {
      box->hide();
      // Deleted inside the block, so the box is gone before the lock enables and activates the
      // owner, and before the locals its handler refers to end.
      delete box.data();
    }
  }
  // The result is still 0 if WM_QUIT ended the wait or the box was deleted with its owner; that
  // counts as a cancel.
  return result ? result : IDCANCEL;
}

// ---- open-file dialog

namespace plx {
namespace {

// Filters files (never folders) with the patterns of the chosen filter, as Windows matches
// them, since Qt's own name filters differ ("*.*" needs a dot there).
class PatternProxy : public QSortFilterProxyModel {
 public:
  std::vector<std::string> patterns;
  // Splits the list at ";" and trims spaces: "*.bmp; *.png" gives "*.bmp" and "*.png". Empty
  // pieces are dropped, so an empty list leaves no patterns, and then filterAcceptsRow lets every
  // file through.
  void set_patterns(const std::string& list) {
    patterns.clear();
    size_t i = 0;
    while (i <= list.size()) {
      size_t j = list.find(';', i);
      if (j == std::string::npos) j = list.size();
      std::string p = list.substr(i, j - i);
      while (!p.empty() && p.front() == ' ') p.erase(p.begin());
      while (!p.empty() && p.back() == ' ') p.pop_back();
      if (!p.empty()) patterns.push_back(p);
      i = j + 1;
    }
    // Makes the proxy test its rows again; without it the view would keep the old selection of
    // files.
    invalidateFilter();
  }

 protected:
  bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
    auto* fs = qobject_cast<QFileSystemModel*>(sourceModel());
    if (!fs) return true;
    QModelIndex idx = fs->index(row, 0, parent);
    // Folders stay visible so that the user can still move through them.
    if (fs->isDir(idx) || patterns.empty()) return true;
    std::string name = fs->fileName(idx).toUtf8().toStdString();
    for (auto& p : patterns)
      if (wildcard_match(p, name)) return true;
    return false;
  }
};

}  // namespace
}  // namespace plx

BOOL GetOpenFileNameA(LPOPENFILENAMEA lpofn) {
  PLX_FAULT_POINT("GetOpenFileNameA", FALSE);
  // Reset first, so that FALSE with a zero code means the user cancelled.
  t_commdlg_error = 0;
  if (!lpofn || lpofn->lStructSize != sizeof(OPENFILENAMEA)) {
    t_commdlg_error = CDERR_STRUCTSIZE;
    return FALSE;
  }
  if (!lpofn->lpstrFile || lpofn->nMaxFile < 1) {
    t_commdlg_error = CDERR_INITIALIZATION;
    return FALSE;
  }
  if (lpofn->hwndOwner && !IsWindow(lpofn->hwndOwner)) {
    t_commdlg_error = CDERR_DIALOGFAILURE;
    return FALSE;
  }
  if (!ensure_qt()) {
    t_commdlg_error = CDERR_INITIALIZATION;
    return FALSE;
  }
  // The filter list: name, pattern list pairs, ended by an empty name.
  std::vector<std::pair<std::string, std::string>> filters;
  if (const char* f = lpofn->lpstrFilter) {
    while (*f) {
      std::string name = f;
      // Steps over the string and its NUL to the next one: "Images\0*.png\0\0" gives one pair, and
      // the loop stops at the final NUL.
      f += name.size() + 1;
      std::string pat = f;
      f += pat.size() + 1;
      filters.emplace_back(name, pat);
      // A name without a pattern means that the list's final NUL has just been consumed, so
      // reading on would leave the buffer.
      if (pat.empty()) break;
    }
  }
  QPointer<QFileDialog> dlg = new QFileDialog(owner_widget(lpofn->hwndOwner));
  // The proxy model and the search for the type box and file model below need Qt's own dialog; a
  // native one has none of them.
  dlg->setOption(QFileDialog::DontUseNativeDialog, true);
  dlg->setWindowModality(Qt::ApplicationModal);
  dlg->setAcceptMode(QFileDialog::AcceptOpen);
  dlg->setFileMode(lpofn->Flags & OFN_FILEMUSTEXIST ? QFileDialog::ExistingFile
                                                    : QFileDialog::AnyFile);
  if (lpofn->lpstrTitle) dlg->setWindowTitle(QString::fromUtf8(lpofn->lpstrTitle));
  auto* proxy = new PatternProxy();
  proxy->setParent(dlg.data());  // goes with the dialog
  dlg->setProxyModel(proxy);
  QStringList names;
  for (auto& f : filters) names << QString::fromUtf8(f.first.c_str());
  int index = 0;
  // The filter index counts from 1; 0 or a number past the list selects the first filter.
  if (lpofn->nFilterIndex >= 1 && lpofn->nFilterIndex <= filters.size())
    index = static_cast<int>(lpofn->nFilterIndex) - 1;
  QString dir =
      lpofn->lpstrInitialDir ? QString::fromUtf8(lpofn->lpstrInitialDir) : QDir::currentPath();
  dlg->setDirectory(dir);
  if (lpofn->lpstrFile[0])
    dlg->selectFile(QString::fromUtf8(
        lpofn->lpstrFile, static_cast<int>(strnlen(lpofn->lpstrFile, lpofn->nMaxFile))));
  int current = index;
  // Switches to filter i and remembers it for the result. It refers to locals of this function,
  // which is sound because the dialog that calls it is deleted before the function returns. An
  // index outside the list shows all files.
  auto apply = [&, proxy](int i) {
    current = i;
    // Qt filters by its own reading of the names; our proxy does the filtering.
    if (auto* fs = dlg->findChild<QFileSystemModel*>()) fs->setNameFilters(QStringList());
    proxy->set_patterns(i >= 0 && static_cast<size_t>(i) < filters.size() ? filters[i].second
                                                                          : std::string());
  };
  if (!names.isEmpty()) {
    dlg->setNameFilters(names);
    dlg->selectNameFilter(names[index]);
    if (auto* combo = dlg->findChild<QComboBox*>(QStringLiteral("fileTypeCombo")))
      QObject::connect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), dlg.data(),
                       [&, apply](int i) {
                         // Queued, so that it runs after the dialog's own reaction to the same
                         // change, which may set Qt's name filters again.
                         QMetaObject::invokeMethod(
                             dlg.data(), [apply, i] { apply(i); }, Qt::QueuedConnection);
                       });
  }
  apply(index);
  bool done = false;
  bool accepted = false;
  QObject::connect(dlg.data(), &QDialog::finished, dlg.data(), [&](int r) {
    accepted = r == QDialog::Accepted;
    done = true;
  });
  QString chosen;
  {
    OwnerLock lock(lpofn->hwndOwner);
    dlg->open();
    dlg->activateWindow();
    run_modal([&] { return done || !dlg; });
    // If the dialog went with its owner, chosen stays empty and the call ends as a cancel.
    if (dlg) {
      if (accepted && !dlg->selectedFiles().isEmpty()) chosen = dlg->selectedFiles().first();
      dlg->hide();
      delete dlg.data();
    }
  }
  if (!accepted || chosen.isEmpty()) return FALSE;
  QByteArray path = QDir::toNativeSeparators(chosen).toUtf8();
  // Counted in UTF-8 bytes with the terminator, which the copy below includes.
  size_t need = static_cast<size_t>(path.size()) + 1;
  if (need > lpofn->nMaxFile) {
    if (lpofn->nMaxFile >= 2) {
      // As on Windows, a buffer that is too small receives the needed size in its first two bytes,
      // capped at what a WORD holds.
      WORD n = need > 0xFFFF ? 0xFFFF : static_cast<WORD>(need);
      std::memcpy(lpofn->lpstrFile, &n, 2);
    }
    t_commdlg_error = FNERR_BUFFERTOOSMALL;
    return FALSE;
  }
  std::memcpy(lpofn->lpstrFile, path.constData(), need);
  int slash = path.lastIndexOf('/');
  // Offsets are in bytes from the start of the path: "/home/u/a.png" gives 8 for the name and 10
  // for the extension. A dot before the last slash belongs to a folder, so "/a.b/c" has extension
  // offset 0.
  lpofn->nFileOffset = static_cast<WORD>(slash + 1);
  int dot = path.lastIndexOf('.');
  lpofn->nFileExtension = static_cast<WORD>(dot > slash ? dot + 1 : 0);
  // Back to counting from 1, with the filter the user last chose.
  lpofn->nFilterIndex = filters.empty() ? 0 : static_cast<DWORD>(current + 1);
  if (lpofn->lpstrFileTitle && lpofn->nMaxFileTitle > 0) {
    const char* title = path.constData() + slash + 1;
    // The title is cut to fit its buffer, less one byte for the terminator; unlike a long path,
    // this is no error.
    size_t n = utf8_fit(title, strlen(title), lpofn->nMaxFileTitle - 1);
    std::memcpy(lpofn->lpstrFileTitle, title, n);
    lpofn->lpstrFileTitle[n] = '\0';
  }
  return TRUE;
}

DWORD CommDlgExtendedError(void) {
  return t_commdlg_error;
}

QWidget* plx::dialog_widget(HWND h) {
  // Windows are entered and removed under this lock by WidgetBackend; an unknown handle gives
  // null.
  std::lock_guard<std::mutex> lock(g_widgets_mutex);
  auto it = g_widgets.find(h);
  return it == g_widgets.end() ? nullptr : it->second;
}
