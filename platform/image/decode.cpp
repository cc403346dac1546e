#include "image/decode.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "image/state.h"
#include "win32/error.h"

namespace plx::image {

namespace {

using Gdiplus::Status;

// The formats that GDI+'s own decoders know and Qt reads without an application object.
// Others that Qt could open (SVG, XPM, ...) are refused: SVG text needs a font database,
// which needs a GUI application, and GDI+ never opened them either. ICO is refused too: an
// icon may hold a PNG whose own header declares any size, past the checks made here.
bool format_allowed(const QByteArray& format) {
  return format == "bmp" || format == "png" || format == "jpeg" || format == "jpg" ||
         format == "gif";
}

// Formats whose readers return success for a file cut short, leaving the rest of the
// picture unwritten; decoding into a zeroed picture of the right format makes that rest
// defined. (PNG fails on short data; JPEG and GIF fill what they did not decode.)
bool fills_partially(const QByteArray& format) {
  return format == "bmp";
}

class QtDecodedImage final : public DecodedImage {
 public:
  // `image` is Format_ARGB32 or Format_RGB32 and not null.
  static std::shared_ptr<const DecodedImage> make(QImage image) {
    const int w = image.width();
    const int h = image.height();
    const ptrdiff_t stride = image.bytesPerLine() / 4;
    const uint32_t opaque = image.format() == QImage::Format_RGB32 ? 0xFF000000u : 0;
    const uint32_t* rows = reinterpret_cast<const uint32_t*>(std::as_const(image).constBits());
    return std::shared_ptr<const DecodedImage>(
        new QtDecodedImage(std::move(image), w, h, rows, stride, opaque));
  }

 private:
  QtDecodedImage(QImage image, int w, int h, const uint32_t* rows, ptrdiff_t stride,
                 uint32_t opaque)
      : DecodedImage(w, h, rows, stride, opaque), image_(std::move(image)) {}
  QImage image_;  // keeps the pixels alive; never written after construction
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

uint32_t be32(const std::string& b, size_t at) {
  return (uint32_t(uint8_t(b[at])) << 24) | (uint32_t(uint8_t(b[at + 1])) << 16) |
         (uint32_t(uint8_t(b[at + 2])) << 8) | uint32_t(uint8_t(b[at + 3]));
}
uint32_t le16(const std::string& b, size_t at) {
  return uint32_t(uint8_t(b[at])) | (uint32_t(uint8_t(b[at + 1])) << 8);
}
uint32_t le32(const std::string& b, size_t at) {
  return le16(b, at) | (le16(b, at + 2) << 16);
}

// The size that a PNG, BMP or GIF header declares, read straight from its fixed fields.
// Qt's readers do not all report a size they would refuse or cannot yet confirm (a PNG cut
// after its header), and the bound must hold whatever they do. False when the bytes are
// none of these formats or too short to say.
bool declared_size(const std::string& b, int64_t* width, int64_t* height) {
  if (b.size() >= 24 && b.compare(0, 8, "\x89PNG\r\n\x1a\n", 8) == 0 &&
      b.compare(12, 4, "IHDR") == 0) {
    *width = be32(b, 16);
    *height = be32(b, 20);
    return true;
  }
  if (b.size() >= 26 && b.compare(0, 2, "BM") == 0) {
    const uint32_t header = le32(b, 14);
    if (header == 12) {  // the old core header: 16-bit sizes
      *width = le16(b, 18);
      *height = le16(b, 20);
      return true;
    }
    if (header >= 40 && b.size() >= 26) {
      *width = static_cast<int32_t>(le32(b, 18));
      const int32_t h = static_cast<int32_t>(le32(b, 22));
      *height = h < 0 ? -static_cast<int64_t>(h) : h;  // negative: rows run top-down
      return true;
    }
    return false;
  }
  if (b.size() >= 13 && (b.compare(0, 6, "GIF87a") == 0 || b.compare(0, 6, "GIF89a") == 0)) {
    *width = le16(b, 6);
    *height = le16(b, 8);
    // The first frame may reach past the logical screen (or the screen may be declared
    // empty): the reader's canvas then grows to hold it.
    size_t at = 13;
    if (uint8_t(b[10]) & 0x80) at += 3 * (size_t{2} << (uint8_t(b[10]) & 7));
    while (at < b.size()) {
      const uint8_t kind = uint8_t(b[at]);
      if (kind == 0x2C) {
        if (at + 9 > b.size()) break;
        *width = std::max<int64_t>(*width, int64_t{le16(b, at + 1)} + le16(b, at + 5));
        *height = std::max<int64_t>(*height, int64_t{le16(b, at + 3)} + le16(b, at + 7));
        break;
      }
      if (kind != 0x21 || at + 2 >= b.size()) break;
      at += 2;  // extension introducer and label, then sub-blocks up to an empty one
      while (at < b.size() && b[at] != 0) at += 1 + uint8_t(b[at]);
      ++at;
    }
    return true;
  }
  return false;
}

// Fewer bytes than any complete file of that format and size can have: such a file is cut
// short, and decoding it would still allocate (and for some readers fill) the whole picture
// that it declares. The bounds are the formats' best possible compression, with room:
// deflate packs at most 1032 bytes into one; an LZW code stands for at most 4096 pixels and
// takes at least 3 bits; a JPEG block takes at least one bit. For BMP, see below.
uint64_t least_file_size(const QByteArray& format, const std::string& head, int64_t w, int64_t h) {
  const uint64_t pixels = static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
  if (format == "png") {
    int bits = 1;  // the least a pixel can take, when the header does not say
    if (head.size() >= 26) {
      const int depth = static_cast<uint8_t>(head[24]);
      static const int kChannels[7] = {1, 0, 3, 1, 2, 0, 4};
      const int color = static_cast<uint8_t>(head[25]);
      if (color <= 6 && kChannels[color] > 0 && depth >= 1 && depth <= 16) {
        bits = depth * kChannels[color];
      }
    }
    const uint64_t raw = static_cast<uint64_t>(h) * (1 + (static_cast<uint64_t>(w) * bits + 7) / 8);
    return raw / 1200;
  }
  if (format == "gif") return pixels / 11000;
  if (format == "jpeg" || format == "jpg") {
    return static_cast<uint64_t>((w + 7) / 8) * static_cast<uint64_t>((h + 7) / 8) / 16;
  }
  if (format == "bmp") {
    // Uncompressed rows must all be there; a file cut short still loads (its missing rows
    // black) as long as it holds a sixteenth of them. Run-length data can skip 255 x 255
    // pixels in four bytes. A header that cannot be read counts as 1 bit a pixel.
    const uint32_t header = head.size() >= 18 ? le32(head, 14) : 0;
    uint32_t bits = 1, compression = 0;
    if (header == 12 && head.size() >= 26) bits = std::max<uint32_t>(1, le16(head, 24));
    if (header >= 40 && head.size() >= 34) {
      bits = std::max<uint32_t>(1, le16(head, 28));
      compression = le32(head, 30);
    }
    if (compression == 1 || compression == 2) return pixels / 16384;
    const uint64_t stride = (static_cast<uint64_t>(w) * std::min<uint32_t>(bits, 64) + 31) / 32 * 4;
    return stride * static_cast<uint64_t>(h) / 16;
  }
  return 0;
}

DecodeResult failure(Status status, DWORD error = 0) {
  DecodeResult r;
  r.status = status;
  r.error = error;
  return r;
}

}  // namespace

// Qt's limit on one picture's allocation is process-wide; it is raised once to what the
// size bound allows at 8 bytes a pixel (16-bit channels), so it only ever catches a reader
// that allocates more than its header declared.
void configure_readers() {
  static std::once_flag once;
  std::call_once(once, [] {
    constexpr int64_t kLimitMb = kMaxPixels * 8 / (1024 * 1024) + 1;
    if (QImageReader::allocationLimit() < kLimitMb) {
      QImageReader::setAllocationLimit(static_cast<int>(kLimitMb));
    }
  });
}

bool size_acceptable(int64_t width, int64_t height) {
  if (width <= 0 || height <= 0) return false;
  if (width > kMaxSide || height > kMaxSide) return false;
  return width * height <= kMaxPixels;
}

namespace {

// Ok when the picture that `head` declares (by its own fields, or as the reader reports it)
// is within the bound and the file is long enough to hold it; the failure otherwise. Ok too
// when no size can be found yet.
Gdiplus::Status judge_size(QImageReader& reader, const QByteArray& format, const std::string& head,
                           uint64_t file_size) {
  int64_t w = 0, h = 0;
  // A zero side is damage, left to the reader to refuse.
  if (!declared_size(head, &w, &h) || w <= 0 || h <= 0) {
    // A reader may need more than the head to find the size (a JPEG with large metadata);
    // then the whole file decides. Readers report some damaged sizes as negative, and then
    // allocate their magnitude.
    const QSize size = reader.size();
    if (size == QSize(-1, -1)) return Gdiplus::Ok;
    w = std::abs(static_cast<int64_t>(size.width()));
    h = std::abs(static_cast<int64_t>(size.height()));
    if (w == 0 || h == 0) return Gdiplus::Ok;
  }
  if (!size_acceptable(w, h)) return Gdiplus::OutOfMemory;
  if (file_size < least_file_size(format, head, w, h)) return Gdiplus::InvalidParameter;
  return Gdiplus::Ok;
}

}  // namespace

Gdiplus::Status screen_header(const std::string& head, uint64_t file_size) {
  configure_readers();
  if (head.empty()) return Gdiplus::UnknownImageFormat;
  QByteArray bytes = QByteArray::fromRawData(head.data(), static_cast<qsizetype>(head.size()));
  QBuffer buffer(&bytes);
  if (!buffer.open(QIODevice::ReadOnly)) return Gdiplus::GenericError;
  QImageReader reader(&buffer);
  reader.setDecideFormatFromContent(true);
  const QByteArray format = reader.canRead() ? reader.format() : QByteArray();
  if (!format_allowed(format)) return Gdiplus::UnknownImageFormat;
  return judge_size(reader, format, head, file_size);
}

DecodeResult decode(std::string file_bytes) {
  configure_readers();
  if (file_bytes.empty()) return failure(Gdiplus::UnknownImageFormat);
  QByteArray bytes =
      QByteArray::fromRawData(file_bytes.data(), static_cast<qsizetype>(file_bytes.size()));
  QBuffer buffer(&bytes);
  if (!buffer.open(QIODevice::ReadOnly)) return failure(Gdiplus::GenericError);
  QImageReader reader(&buffer);
  reader.setDecideFormatFromContent(true);
  // GDI+ reports orientation as a property and does not turn the picture itself.
  reader.setAutoTransform(false);
  if (!reader.canRead()) return failure(Gdiplus::UnknownImageFormat);
  const QByteArray format = reader.format();
  if (!format_allowed(format)) return failure(Gdiplus::UnknownImageFormat);
  const Status judged = judge_size(reader, format, file_bytes, file_bytes.size());
  if (judged != Gdiplus::Ok) {
    return failure(judged, judged == Gdiplus::OutOfMemory ? ERROR_NOT_ENOUGH_MEMORY : 0);
  }
  const QSize declared = reader.size();

  QImage picture;
  const QImage::Format native = reader.imageFormat();
  if (declared.isValid() && native != QImage::Format_Invalid && fills_partially(format)) {
    picture = zeroed_picture(declared, native);
    if (picture.isNull()) return failure(Gdiplus::OutOfMemory, ERROR_NOT_ENOUGH_MEMORY);
  }
  if (!reader.read(&picture) || picture.isNull()) {
    return failure(reader.error() == QImageReader::UnsupportedFormatError
                       ? Gdiplus::UnknownImageFormat
                       : Gdiplus::InvalidParameter);
  }
  if (!size_acceptable(picture.width(), picture.height())) {
    return failure(Gdiplus::OutOfMemory, ERROR_NOT_ENOUGH_MEMORY);
  }
  // RGB32 is ARGB32 with the alpha byte to be read as opaque: it is kept as it is.
  if (picture.format() != QImage::Format_ARGB32 && picture.format() != QImage::Format_RGB32) {
    picture.convertTo(QImage::Format_ARGB32);
    if (picture.isNull() || picture.format() != QImage::Format_ARGB32) {
      return failure(Gdiplus::OutOfMemory, ERROR_NOT_ENOUGH_MEMORY);
    }
  }
  DecodeResult r;
  r.status = Gdiplus::Ok;
  r.image = QtDecodedImage::make(std::move(picture));
  return r;
}

}  // namespace plx::image
