// Layers: creation, lookup, selection, and the upload of dibDst into a layer.
#include <new>
#include <stdexcept>

#include "kcg.h"
#include "kcg_internal.h"

using kcg_detail::DibHeader;

int CKCG::_create_layer(CKCGLayer layer) {
  // Failure is reported by the result, out of memory included.
  CKCGLayer* record = new (std::nothrow) CKCGLayer(layer);
  if (record == nullptr) return 0;
  record->hbm = CreateCompatibleBitmap(hdcWnd, width, height);
  if (record->hbm == nullptr || SelectObject(hdcLayer, record->hbm) == nullptr) {
    if (record->hbm != nullptr) DeleteObject(record->hbm);
    delete record;
    return 0;
  }
  record->id = lastLayerId + 1;
  try {
    layers.Add(record);
  } catch (...) {
    // The table could not grow: give the selection back to the layer that had it.
    CKCGLayer* current = _find_layer(curLayerId);
    if (current != nullptr) SelectObject(hdcLayer, current->hbm);
    DeleteObject(record->hbm);
    delete record;
    return 0;
  }
  lastLayerId = record->id;
  curLayerId = record->id;
  return record->id;
}

CKCGLayer* CKCG::_find_layer(int id) {
  int count = layers.GetCount();
  for (int i = 0; i < count; ++i) {
    CKCGLayer* layer = layers.Item(i);
    if (layer->id == id) return layer;
  }
  return nullptr;
}

int CKCG::_select_layer(int id) {
  CKCGLayer* layer = _find_layer(id);
  if (layer == nullptr) return 0;
  if (SelectObject(hdcLayer, layer->hbm) == nullptr) return 0;
  curLayerId = layer->id;
  return layer->id;
}

int CKCG::_get_base_layer_id() {
  if (layers.GetCount() == 0) return 0;
  return layers.Item(0)->id;
}

int CKCG::_set_dib_dst(int id) {
  CKCGLayer* player_dst = _find_layer(id);
  if (player_dst == nullptr) throw std::logic_error("CKCG::_set_dib_dst : player_dst is NULL");

  // A bitmap can be written only while no device context holds it, so the layer's bitmap
  // is swapped out for an empty one during the upload.
  HBITMAP hbmTemp = CreateCompatibleBitmap(hdcLayer, 0, 0);
  HGDIOBJ hbmOld = hbmTemp != nullptr ? SelectObject(hdcLayer, hbmTemp) : nullptr;
  if (hbmOld == nullptr) {
    if (hbmTemp != nullptr) DeleteObject(hbmTemp);
    return 0;
  }
  BITMAPINFO info = DibHeader(width, height);
  int lines = SetDIBits(hdcWnd, player_dst->hbm, 0, height, dibDst, &info, DIB_RGB_COLORS);
  SelectObject(hdcLayer, hbmOld);
  DeleteObject(hbmTemp);
  return lines != 0 ? 1 : 0;
}
