// The module of Qt image readers (see qt_readers.h). It links Qt's GUI library and nothing
// of the platform's state: failures go back as a status and an error code, which the image
// layer records.
#include "image/qt_readers.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>

#include <cstdlib>
#include <new>
#include <string>

#include "image/decode.h"
#include "image/size_rules.h"
#include "win32/error.h"

namespace plx::image {

namespace {

using Gdiplus::Status;

// The formats that GDI+'s own decoders know and Qt reads without an application object.
// Others that Qt could open (SVG, XPM, ...) are refused: SVG text needs a font database,
// which needs a GUI application, and GDI+ never opened them either. ICO is refused too: an
// icon may hold a PNG whose own header declares any size, past the checks made here.
bool format_allowed(const QByteArray& format) {
  return format == "bmp" || format == "jpeg" || format == "jpg" || format == "gif" ||
         format == "pbm" || format == "pgm" || format == "ppm";
}

// Formats whose readers return success for a file cut short, leaving the rest of the
// picture unwritten; decoding into a zeroed picture of the right format makes that rest
// defined. (JPEG and GIF fill what they did not decode.)
bool fills_partially(const QByteArray& format) {
  return format == "bmp";
}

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

Status judge(QImageReader& reader, const QByteArray& format, const std::string& head,
             uint64_t file_size, int64_t* area) {
  return judge_size(format.toStdString(), head, file_size, area, reader_size, &reader);
}

Status screen(const char* head, size_t size, uint64_t file_size, int64_t* area) {
  if (area != nullptr) *area = -1;
  QByteArray bytes = QByteArray::fromRawData(head, static_cast<qsizetype>(size));
  QBuffer buffer(&bytes);
  if (!buffer.open(QIODevice::ReadOnly)) return Gdiplus::GenericError;
  QImageReader reader(&buffer);
  reader.setDecideFormatFromContent(true);
  const QByteArray format = reader.canRead() ? reader.format() : QByteArray();
  if (!format_allowed(format)) return Gdiplus::UnknownImageFormat;
  return judge(reader, format, std::string(head, size), file_size, area);
}

Status decode(const char* data, size_t size, DWORD* error, QtPicture* out) {
  *error = 0;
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
  const Status judged = judge(reader, format, std::string(data, size), size, nullptr);
  if (judged != Gdiplus::Ok) {
    if (judged == Gdiplus::ValueOverflow) *error = ERROR_NOT_SUPPORTED;
    return judged;
  }
  const QSize declared = reader.size();

  QImage picture;
  const QImage::Format native = reader.imageFormat();
  if (declared.isValid() && native != QImage::Format_Invalid && fills_partially(format)) {
    picture = zeroed_picture(declared, native);
    if (picture.isNull()) {
      *error = ERROR_NOT_ENOUGH_MEMORY;
      return Gdiplus::OutOfMemory;
    }
  }
  if (!reader.read(&picture) || picture.isNull()) {
    return reader.error() == QImageReader::UnsupportedFormatError ? Gdiplus::UnknownImageFormat
                                                                  : Gdiplus::InvalidParameter;
  }
  if (!size_acceptable(picture.width(), picture.height())) {
    *error = ERROR_NOT_SUPPORTED;
    return Gdiplus::ValueOverflow;
  }
  if (picture.format() == QImage::Format_RGB32) {
    // Qt's RGB32 is ARGB32 read as opaque; rows a damaged file left as zero bits hold a zero
    // alpha byte, so the pixels are made opaque once, here, to be ARGB as they stand.
    for (int y = 0; y < picture.height(); ++y) {
      uint32_t* row = reinterpret_cast<uint32_t*>(picture.scanLine(y));
      for (int x = 0; x < picture.width(); ++x) row[x] |= 0xFF000000u;
    }
    picture.reinterpretAsFormat(QImage::Format_ARGB32);
  } else if (picture.format() != QImage::Format_ARGB32) {
    picture.convertTo(QImage::Format_ARGB32);
    if (picture.isNull() || picture.format() != QImage::Format_ARGB32) {
      *error = ERROR_NOT_ENOUGH_MEMORY;
      return Gdiplus::OutOfMemory;
    }
  }
  auto* holder = new (std::nothrow) QImage(std::move(picture));
  if (holder == nullptr) {
    *error = ERROR_NOT_ENOUGH_MEMORY;
    return Gdiplus::OutOfMemory;
  }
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
    return plx::image::QtReaders{plx::image::screen_guarded, plx::image::decode_guarded};
  }();
  return &readers;
}
