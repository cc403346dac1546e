// Decodes every seed in a folder through the image layer, as the loader would: the head is
// screened, then the whole file decoded. A seed that is refused on either step covers
// nothing past the reader's first checks, so it fails the check. When a second folder holds
// the picture a seed should give (NAME.pam, written by make_seeds.py), the two must agree:
// within one step a channel (the readers' rounding of samples wider than 8 bits), or within
// the tolerance that the picture's header names ("# tolerance N": channels narrower than 8
// bits, which readers may widen by shifting). Clear pixels agree whatever their colour.
//   check_seeds SEEDS [EXPECTED]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "image/decode.h"

namespace {

namespace fs = std::filesystem;
using plx::image::DecodeResult;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The status of screening and then decoding `bytes`; the picture when both succeed.
DecodeResult load(const std::string& bytes) {
  DecodeResult r;
  r.status = plx::image::screen_header(bytes.substr(0, 64 * 1024), bytes.size());
  if (r.status != Gdiplus::Ok) return r;
  return plx::image::decode(bytes);
}

int channel_gap(uint32_t a, uint32_t b) {
  if ((a >> 24) == 0 && (b >> 24) == 0) return 0;
  int gap = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
    gap = std::max(gap, std::abs(d));
  }
  return gap;
}

// The tolerance that an expected picture's header names, 1 when it names none.
int tolerance_of(const std::string& pam) {
  const std::string mark = "\n# tolerance ";
  const size_t at = pam.find(mark);
  if (at == std::string::npos || at > pam.find("ENDHDR")) return 1;
  return std::atoi(pam.c_str() + at + mark.size());
}

// Empty when `got` is the picture `want` within `tolerance`; what differs first otherwise.
std::string compare(const plx::image::DecodedImage& got, const plx::image::DecodedImage& want,
                    int tolerance) {
  if (got.width() != want.width() || got.height() != want.height()) {
    return "size " + std::to_string(got.width()) + "x" + std::to_string(got.height()) +
           ", expected " + std::to_string(want.width()) + "x" + std::to_string(want.height());
  }
  for (int y = 0; y < got.height(); ++y) {
    for (int x = 0; x < got.width(); ++x) {
      if (channel_gap(got.pixel(x, y), want.pixel(x, y)) > tolerance) {
        char text[96];
        std::snprintf(text, sizeof text, "pixel (%d, %d) is %08X, expected %08X", x, y,
                      got.pixel(x, y), want.pixel(x, y));
        return text;
      }
    }
  }
  return std::string();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: check_seeds SEEDS [EXPECTED]\n");
    return 2;
  }
  std::vector<fs::path> seeds;
  for (const fs::directory_entry& e : fs::directory_iterator(argv[1])) {
    if (e.is_regular_file()) seeds.push_back(e.path());
  }
  std::sort(seeds.begin(), seeds.end());
  const fs::path expected = argc == 3 ? fs::path(argv[2]) : fs::path();
  int refused = 0, wrong = 0, compared = 0;
  for (const fs::path& seed : seeds) {
    const std::string name = seed.filename().string();
    const DecodeResult r = load(read_file(seed));
    if (r.status != Gdiplus::Ok) {
      std::printf("REFUSED  %s: status %d\n", name.c_str(), static_cast<int>(r.status));
      ++refused;
      continue;
    }
    std::string verdict;
    const fs::path picture = expected.empty() ? fs::path() : expected / (name + ".pam");
    if (!picture.empty() && fs::exists(picture)) {
      const std::string pam = read_file(picture);
      const DecodeResult want = load(pam);
      verdict = want.status != Gdiplus::Ok ? "its expected picture does not decode"
                                           : compare(*r.image, *want.image, tolerance_of(pam));
      ++compared;
    }
    if (!verdict.empty()) {
      std::printf("WRONG    %s: %s\n", name.c_str(), verdict.c_str());
      ++wrong;
    }
  }
  std::printf(
      "check_seeds: %zu seeds, %d refused; %d compared with their expected pictures, %d wrong\n",
      seeds.size(), refused, compared, wrong);
  return refused == 0 && wrong == 0 ? 0 : 1;
}
