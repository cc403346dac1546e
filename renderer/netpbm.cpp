/*
 * Builds a Netpbm file in memory: a text header chosen by the form, then the picture's pixels cut
 * to one or three bytes each.
 */
#include "netpbm.h"

namespace render {

std::string EncodeNetpbm(const Picture& p, NetpbmForm form) {
  // kPgm does not ask p.colour: it keeps each pixel's lowest byte, which is why the picture must
  // be grey.
  const bool grey = form == NetpbmForm::kPgm || (form == NetpbmForm::kPam && !p.colour);
  const int channels = grey ? 1 : 3;
  std::string header;
  const std::string w = std::to_string(p.width), h = std::to_string(p.height);
  switch (form) {
    case NetpbmForm::kPgm:
      header = "P5\n" + w + " " + h + "\n255\n";
      break;
    case NetpbmForm::kPpm:
      header = "P6\n" + w + " " + h + "\n255\n";
      break;
    case NetpbmForm::kPam:
      header = "P7\nWIDTH " + w + "\nHEIGHT " + h + "\nDEPTH " + std::to_string(channels) +
               "\nMAXVAL 255\nTUPLTYPE " + (grey ? "GRAYSCALE" : "RGB") + "\nENDHDR\n";
      break;
  }
  // Sized once for header and samples, which the loops fill exactly: a 2 x 2 RGB picture adds 12
  // bytes.
  std::string bytes(header.size() + (size_t)p.width * (size_t)p.height * (size_t)channels, '\0');
  bytes.replace(0, header.size(), header);
  char* o = &bytes[header.size()];
  for (int y = 0; y < p.height; ++y) {
    // Stored rows run bottom first, so output row 0 reads row height - 1.
    const DWORD* row = p.pixels.data() + (size_t)(p.height - 1 - y) * (size_t)p.width;
    if (grey) {
      for (int x = 0; x < p.width; ++x) *o++ = (char)(row[x] & 0xFFu);
    } else {
      for (int x = 0; x < p.width; ++x) {
        *o++ = (char)((row[x] >> 16) & 0xFFu);
        *o++ = (char)((row[x] >> 8) & 0xFFu);
        *o++ = (char)(row[x] & 0xFFu);
      }
    }
  }
  return bytes;
}

}  // namespace render
