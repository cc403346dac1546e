// The module of Qt image readers (see qt_readers.h). It links Qt's GUI library and nothing
// of the platform's state: failures go back as a status and an error code, which the image
// layer records.
#include "image/qt_readers.h"

#include <pthread.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QLatin1String>
#include <QString>
#include <QtGlobal>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>

#include "image/decode.h"
#include "image/size_rules.h"
#include "image/whole.h"
#include "win32/error.h"

namespace plx::image {

namespace {

using Gdiplus::Status;

// The formats that GDI+'s own decoders know and Qt reads without an application object
// (Netpbm is read by hand). Others that Qt could open (SVG, XPM, ...) are refused: SVG text
// needs a font database, which needs a GUI application, and GDI+ never opened them either.
// ICO is refused too: an icon may hold a PNG whose own header declares any size, past the
// checks made here.
bool format_allowed(const QByteArray& format) {
  return format == "bmp" || format == "jpeg" || format == "jpg" || format == "gif";
}

// Formats whose readers write into a picture handed to them when it has the size and
// format they would make: decoding into a zeroed one makes the pixels that a file leaves
// unwritten (a run-length BMP's skipped ones) defined, and tells memory running out apart
// from damage.
bool decodes_into_given_picture(const QByteArray& format) {
  return format == "bmp" || format == "jpeg" || format == "jpg";
}

// ---- The readers' messages -----------------------------------------------------------------
//
// Qt's readers say what they met on the way as log messages (libjpeg's warnings among them,
// and a JPEG cut short or corrupt still decodes, grey where its data is missing). While a
// thread decodes here, its messages are this module's: the ones that mean damage or memory
// running out become the decode's result, the others are dropped. Messages of every other
// moment and thread go on to the handler that was installed before.

struct Verdict {
  bool damage = false;
  bool memory = false;
};

pthread_key_t g_current;  // this thread's Verdict while it decodes
bool g_have_key = false;
std::atomic<QtMessageHandler> g_outer{nullptr};
// The value of g_current while a message is being passed on: the outer handler calling back
// into this one (it chained to it) ends there.
char g_passing_on;

bool says(const QString& text, const char* words) {
  return text.contains(QLatin1String(words), Qt::CaseInsensitive);
}

void note(Verdict* v, const QString& text) {
  if (says(text, "insufficient memory") || says(text, "out of memory")) {
    v->memory = true;
  } else if (says(text, "premature end") || says(text, "invalid SOS parameters") ||
             says(text, "inconsistent progression") ||
             (says(text, "corrupt JPEG data") && !says(text, "bad ICC marker"))) {
    // libjpeg's words for picture data that is missing, or that does not decode as it
    // should (stray bytes where the data should have ended are one sign of it); a damaged
    // colour profile leaves the picture whole. libjpeg says only its first warning.
    v->damage = true;
  }
}

void on_message(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  void* current = g_have_key ? pthread_getspecific(g_current) : nullptr;
  if (current == &g_passing_on) return;
  if (current != nullptr) {
    note(static_cast<Verdict*>(current), text);
    return;
  }
  const QtMessageHandler outer = g_outer.load(std::memory_order_acquire);
  if (outer == nullptr || outer == on_message) return;
  if (g_have_key && pthread_setspecific(g_current, &g_passing_on) != 0) return;
  outer(type, context, text);
  if (g_have_key) pthread_setspecific(g_current, nullptr);
}

// Puts this module's handler first, ahead of any the program installed since the last
// decode, which it then passes other messages on to.
void watch_messages() {
  const QtMessageHandler before = qInstallMessageHandler(on_message);
  if (before != on_message) g_outer.store(before, std::memory_order_release);
}

// This thread's messages are *verdict's for the life of the watch.
class Watch {
 public:
  explicit Watch(Verdict* verdict) {
    watch_messages();
    on_ = g_have_key && pthread_setspecific(g_current, verdict) == 0;
  }
  ~Watch() {
    if (on_) pthread_setspecific(g_current, nullptr);
  }
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;

 private:
  bool on_ = false;
};

// A picture of zero bits whose memory is not touched until a reader writes it, so that a
// short file declaring a large picture costs address space, not memory.
QImage zeroed_picture(QSize size, QImage::Format format) {
  const int depth = QImage::toPixelFormat(format).bitsPerPixel();
  if (depth <= 0) return QImage();
  const qsizetype bpl = ((static_cast<qsizetype>(size.width()) * depth + 31) >> 5) << 2;
  void* memory = std::calloc(static_cast<size_t>(bpl) * size.height(), 1);
  if (memory == nullptr) return QImage();
  QImage picture(
      static_cast<uchar*>(memory), size.width(), size.height(), bpl, format,
      [](void* p) { std::free(p); }, memory);
  if (picture.isNull()) std::free(memory);
  return picture;
}

// Qt's limit on one picture's allocation is process-wide; it is raised once, as the module
// loads, to what the size bound allows at 8 bytes a pixel (16-bit channels), so it only
// ever catches a reader that allocates more than its header declared.
void configure_readers() {
  constexpr int64_t kLimitMb = kMaxPixels * 8 / (1024 * 1024) + 1;
  if (QImageReader::allocationLimit() < kLimitMb) {
    QImageReader::setAllocationLimit(static_cast<int>(kLimitMb));
  }
}

bool reader_size(void* reader, int64_t* width, int64_t* height) {
  const QSize size = static_cast<QImageReader*>(reader)->size();
  if (size == QSize(-1, -1)) return false;
  *width = size.width();
  *height = size.height();
  return true;
}

Status judge(QImageReader& reader, const QByteArray& format, std::string_view head,
             uint64_t file_size, int64_t* area) {
  const std::string_view name(format.constData(), static_cast<size_t>(format.size()));
  return judge_size(name, head, file_size, area, reader_size, &reader);
}

Status screen(const char* head, size_t size, uint64_t file_size, int64_t* area) {
  if (area != nullptr) *area = -1;
  Verdict dropped;
  const Watch watch(&dropped);
  QByteArray bytes = QByteArray::fromRawData(head, static_cast<qsizetype>(size));
  QBuffer buffer(&bytes);
  if (!buffer.open(QIODevice::ReadOnly)) return Gdiplus::GenericError;
  QImageReader reader(&buffer);
  reader.setDecideFormatFromContent(true);
  const QByteArray format = reader.canRead() ? reader.format() : QByteArray();
  if (!format_allowed(format)) return Gdiplus::UnknownImageFormat;
  return judge(reader, format, std::string_view(head, size), file_size, area);
}

Status out_of_memory(DWORD* error) {
  *error = ERROR_NOT_ENOUGH_MEMORY;
  return Gdiplus::OutOfMemory;
}

// Whether a picture of this size could be had now: a reader that failed without saying why
// may have failed to allocate it.
bool room_for(QSize size) {
  if (!size.isValid()) return true;
  void* probe =
      std::malloc(static_cast<size_t>(size.width()) * static_cast<size_t>(size.height()) * 4);
  std::free(probe);
  return probe != nullptr;
}

Status decode(const char* data, size_t size, DWORD* error, QtPicture* out) {
  *error = 0;
  Verdict verdict;
  const Watch watch(&verdict);
  QByteArray bytes = QByteArray::fromRawData(data, static_cast<qsizetype>(size));
  QBuffer buffer(&bytes);
  if (!buffer.open(QIODevice::ReadOnly)) return Gdiplus::GenericError;
  QImageReader reader(&buffer);
  reader.setDecideFormatFromContent(true);
  // GDI+ reports orientation as a property and does not turn the picture itself.
  reader.setAutoTransform(false);
  if (!reader.canRead()) return Gdiplus::UnknownImageFormat;
  const QByteArray format = reader.format();
  if (!format_allowed(format)) return Gdiplus::UnknownImageFormat;
  const std::string_view whole(data, size);
  const Status judged = judge(reader, format, whole, size, nullptr);
  if (judged != Gdiplus::Ok) {
    if (judged == Gdiplus::ValueOverflow) *error = ERROR_NOT_SUPPORTED;
    return judged;
  }
  const std::string_view name(format.constData(), static_cast<size_t>(format.size()));
  if (!holds_whole_picture(name, whole)) return Gdiplus::InvalidParameter;
  const QSize declared = reader.size();

  QImage picture;
  const QImage::Format native = reader.imageFormat();
  if (declared.isValid() && native != QImage::Format_Invalid &&
      decodes_into_given_picture(format)) {
    picture = zeroed_picture(declared, native);
    if (picture.isNull()) return out_of_memory(error);
  }
  const bool read = reader.read(&picture) && !picture.isNull();
  if (verdict.memory) return out_of_memory(error);
  if (!read) {
    if (reader.error() == QImageReader::UnsupportedFormatError) return Gdiplus::UnknownImageFormat;
    if (!room_for(declared)) return out_of_memory(error);
    return Gdiplus::InvalidParameter;
  }
  if (verdict.damage) return Gdiplus::InvalidParameter;
  if (!size_acceptable(picture.width(), picture.height())) {
    *error = ERROR_NOT_SUPPORTED;
    return Gdiplus::ValueOverflow;
  }
  if (picture.format() == QImage::Format_RGB32) {
    // Qt's RGB32 is ARGB32 read as opaque; pixels a file left as zero bits hold a zero
    // alpha byte, so the pixels are made opaque once, here, to be ARGB as they stand.
    for (int y = 0; y < picture.height(); ++y) {
      uint32_t* row = reinterpret_cast<uint32_t*>(picture.scanLine(y));
      for (int x = 0; x < picture.width(); ++x) row[x] |= 0xFF000000u;
    }
    picture.reinterpretAsFormat(QImage::Format_ARGB32);
  } else if (picture.format() != QImage::Format_ARGB32) {
    picture.convertTo(QImage::Format_ARGB32);
    if (picture.isNull() || picture.format() != QImage::Format_ARGB32) return out_of_memory(error);
  }
  auto* holder = new (std::nothrow) QImage(std::move(picture));
  if (holder == nullptr) return out_of_memory(error);
  out->width = holder->width();
  out->height = holder->height();
  out->rows = reinterpret_cast<uint32_t*>(holder->bits());
  out->stride = holder->bytesPerLine() / 4;
  out->holder = holder;
  out->release = [](void* h) { delete static_cast<QImage*>(h); };
  return Gdiplus::Ok;
}

// Exceptions (memory running out inside a reader) stay on this side of the table.
Status screen_guarded(const char* head, size_t size, uint64_t file_size, int64_t* area) {
  try {
    return screen(head, size, file_size, area);
  } catch (const std::bad_alloc&) {
    return Gdiplus::OutOfMemory;
  } catch (...) {
    return Gdiplus::GenericError;
  }
}

Status decode_guarded(const char* data, size_t size, DWORD* error, QtPicture* out) {
  try {
    return decode(data, size, error, out);
  } catch (const std::bad_alloc&) {
    *error = ERROR_NOT_ENOUGH_MEMORY;
    return Gdiplus::OutOfMemory;
  } catch (...) {
    return Gdiplus::GenericError;
  }
}

}  // namespace

}  // namespace plx::image

extern "C" __attribute__((visibility("default"))) const plx::image::QtReaders*
plx_image_qt_readers() {
  static const plx::image::QtReaders readers = [] {
    plx::image::configure_readers();
    plx::image::g_have_key = pthread_key_create(&plx::image::g_current, nullptr) == 0;
    return plx::image::QtReaders{plx::image::screen_guarded, plx::image::decode_guarded};
  }();
  return &readers;
}
