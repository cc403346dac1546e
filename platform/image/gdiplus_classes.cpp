/*
 * Wraps the flat GDI+ calls in objects that own one native picture and remember how their calls
 * went. A constructor or FromFile gets the picture from a flat call and keeps the outcome; later
 * calls hand nativeImage to the flat layer and pass its status through SetStatus. GetLastStatus
 * then gives out the remembered failure and clears it. A failed load still yields an object, with
 * a null picture, so a caller learns of it by asking for the status.
 */
#include "win32/gdiplus.h"

namespace Gdiplus {

Image::Image(GpImage* image, Status status)
    : nativeImage(image), lastResult(status), loadStatus(status) {}

Image::~Image() {
  if (nativeImage != nullptr) DllExports::GdipDisposeImage(nativeImage);
}

Image* Image::FromFile(const WCHAR* filename, BOOL useEmbeddedColorManagement) {
  GpImage* image = nullptr;
  const Status s = useEmbeddedColorManagement
                       ? DllExports::GdipLoadImageFromFileICM(filename, &image)
                       : DllExports::GdipLoadImageFromFile(filename, &image);
  Image* result = new Image(image, s);
  // Without an object to own it, the picture would be lost.
  if (result == nullptr && image != nullptr) DllExports::GdipDisposeImage(image);
  return result;
}

UINT Image::GetWidth() {
  UINT width = 0;
  SetStatus(DllExports::GdipGetImageWidth(nativeImage, &width));
  return width;
}

UINT Image::GetHeight() {
  UINT height = 0;
  SetStatus(DllExports::GdipGetImageHeight(nativeImage, &height));
  return height;
}

Status Image::GetLastStatus() const {
  // One atomic step takes the status and puts Ok in its place, so a failure stored by another
  // thread is not wiped unseen between a read and a reset.
  const Status last = static_cast<Status>(lastResult.exchange(Ok));
  // A failed load keeps being reported, however often it is asked for, because loadStatus is not
  // cleared.
  if (last == Ok && nativeImage == nullptr && loadStatus != Ok) return loadStatus;
  return last;
}

Status Image::SetStatus(Status status) const {
  // Ok is not stored, so a failed GetWidth followed by a good GetHeight still shows the failure.
  if (status != Ok) lastResult.store(status);
  return status;
}

Bitmap::Bitmap(const WCHAR* filename, BOOL useEmbeddedColorManagement) {
  GpBitmap* bitmap = nullptr;
  const Status s = useEmbeddedColorManagement
                       ? DllExports::GdipCreateBitmapFromFileICM(filename, &bitmap)
                       : DllExports::GdipCreateBitmapFromFile(filename, &bitmap);
  SetNativeImage(bitmap);
  // Stored directly, since SetStatus would skip an Ok.
  lastResult.store(s);
  loadStatus = s;
}

Bitmap* Bitmap::FromFile(const WCHAR* filename, BOOL useEmbeddedColorManagement) {
  return new Bitmap(filename, useEmbeddedColorManagement);
}

Status Bitmap::GetPixel(INT x, INT y, Color* color) {
  if (color == nullptr) return SetStatus(InvalidParameter);
  ARGB argb = 0;
  const Status s = DllExports::GdipBitmapGetPixel(static_cast<GpBitmap*>(nativeImage), x, y, &argb);
  // On failure the caller's colour keeps its old value.
  if (s == Ok) color->SetValue(argb);
  return SetStatus(s);
}

}  // namespace Gdiplus

namespace Gdiplus {

PixelFormat Image::GetPixelFormat() {
  PixelFormat format = PixelFormatUndefined;
  SetStatus(DllExports::GdipGetImagePixelFormat(nativeImage, &format));
  return format;
}

Status Image::Save(const WCHAR* filename, const CLSID* clsidEncoder,
                   const EncoderParameters* encoderParams) {
  return SetStatus(
      DllExports::GdipSaveImageToFile(nativeImage, filename, clsidEncoder, encoderParams));
}

Bitmap::Bitmap(INT width, INT height, INT stride, PixelFormat format, BYTE* scan0) {
  GpBitmap* bitmap = nullptr;
  const Status s = DllExports::GdipCreateBitmapFromScan0(width, height, stride, format, scan0, &bitmap);
  SetNativeImage(bitmap);
  lastResult.store(s);
  loadStatus = s;
}

// With null pixels the flat call ignores the stride and gives the bitmap zeroed memory of its own.
Bitmap::Bitmap(INT width, INT height, PixelFormat format) : Bitmap(width, height, 0, format, nullptr) {}

Status Bitmap::LockBits(const Rect* rect, UINT flags, PixelFormat format,
                        BitmapData* lockedBitmapData) {
  return SetStatus(DllExports::GdipBitmapLockBits(static_cast<GpBitmap*>(nativeImage), rect, flags,
                                                  format, lockedBitmapData));
}

Status Bitmap::UnlockBits(BitmapData* lockedBitmapData) {
  return SetStatus(
      DllExports::GdipBitmapUnlockBits(static_cast<GpBitmap*>(nativeImage), lockedBitmapData));
}

}  // namespace Gdiplus
