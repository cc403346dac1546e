// plexidoscope-render as a user runs it, against Netpbm's stereogram pipeline run the same
// way: one large depth PNG, a folder of 64, and the size of the PNG it writes against zlib's
// default level on the same pixels.
//
//   RESULT cli_single ms=<ours> peer_ms=<peer> speedup=<peer/ours> lo=.. hi=..
//   RESULT cli_batch frames=64 ms=<ours> peer_ms=<peer> speedup=<r> lo=.. hi=..
//   RESULT cli_size bytes=<ours> ref_bytes=<zlib> ratio=<ours/zlib>
//
// Speedups are medians of per-pair ratios from interleaved pairs (pairs.h); lo and hi are
// their quartiles.
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pairs.h"

namespace fs = std::filesystem;

namespace {

void Put32(std::string& s, uint32_t v) {
  for (int k = 24; k >= 0; k -= 8) s += (char)(v >> k);
}
uint32_t Get32(const std::string& s, size_t at) {
  return (uint32_t)(uint8_t)s[at] << 24 | (uint32_t)(uint8_t)s[at + 1] << 16 |
         (uint32_t)(uint8_t)s[at + 2] << 8 | (uint8_t)s[at + 3];
}

void Chunk(std::string& png, const char* type, const std::string& data) {
  Put32(png, (uint32_t)data.size());
  std::string body = std::string(type, 4) + data;
  png += body;
  Put32(png, (uint32_t)crc32(0, (const Bytef*)body.data(), (uInt)body.size()));
}

// A PNG of `raw` (rows already carrying their filter byte), deflated by zlib at `level`.
std::string Png(int w, int h, int colourType, const std::string& raw, int level) {
  uLongf size = compressBound((uLong)raw.size());
  std::string z(size, '\0');
  compress2((Bytef*)&z[0], &size, (const Bytef*)raw.data(), (uLong)raw.size(), level);
  z.resize(size);
  std::string png = "\x89PNG\r\n\x1a\n";
  std::string ihdr;
  Put32(ihdr, (uint32_t)w);
  Put32(ihdr, (uint32_t)h);
  ihdr += (char)8;
  ihdr += (char)colourType;
  ihdr += std::string(3, '\0');
  Chunk(png, "IHDR", ihdr);
  Chunk(png, "IDAT", z);
  Chunk(png, "IEND", "");
  return png;
}

// An 8-bit grey depth PNG: a smooth bowl (or, with `variant`, a bowl moved and scaled).
void WriteBowl(const std::string& path, int w, int h, int variant) {
  std::string raw;
  raw.reserve((size_t)h * (w + 1));
  const double cx = w * (0.5 + 0.1 * std::sin(variant)), cy = h * (0.5 + 0.1 * std::cos(variant));
  const double r = 0.45 * w * (1 + 0.2 * std::sin(variant * 0.7));
  for (int y = 0; y < h; ++y) {
    raw += '\0';
    for (int x = 0; x < w; ++x) {
      const double d = std::hypot(x - cx, y - cy) / r;
      raw += (char)(d >= 1 ? 255 : (int)(255 * d * d));
    }
  }
  std::ofstream(path, std::ios::binary) << Png(w, h, 0, raw, 6);
}

void Run(const std::string& cmd) {
  const int status = std::system(cmd.c_str());
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "bench_cli: failed: %s\n", cmd.c_str());
    std::exit(1);
  }
}

std::string Slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The pixels of a non-interlaced 8-bit PNG as rows with filter byte 0: the same pixels,
// ready for zlib to write again.
bool Unfiltered(const std::string& png, int* w, int* h, int* colourType, std::string* raw) {
  if (png.size() < 33 || png.compare(1, 3, "PNG") != 0) return false;
  std::string idat;
  for (size_t at = 8; at + 8 <= png.size();) {
    const uint32_t len = Get32(png, at);
    const std::string type = png.substr(at + 4, 4);
    if (type == "IHDR") {
      *w = (int)Get32(png, at + 8);
      *h = (int)Get32(png, at + 12);
      if (png[at + 16] != 8 || png[at + 20] != 0) return false;
      *colourType = (uint8_t)png[at + 17];
    } else if (type == "IDAT") {
      idat += png.substr(at + 8, len);
    }
    at += 12 + len;
  }
  const int bpp = *colourType == 0 ? 1 : *colourType == 2 ? 3 : *colourType == 6 ? 4 : 0;
  if (bpp == 0) return false;
  const size_t stride = (size_t)*w * bpp;
  std::string in((size_t)*h * (stride + 1), '\0');
  uLongf size = (uLongf)in.size();
  if (uncompress((Bytef*)&in[0], &size, (const Bytef*)idat.data(), (uLong)idat.size()) != Z_OK ||
      size != in.size())
    return false;
  std::vector<uint8_t> prev(stride, 0), cur(stride);
  raw->clear();
  for (int y = 0; y < *h; ++y) {
    const uint8_t* f = (const uint8_t*)in.data() + (size_t)y * (stride + 1);
    for (size_t i = 0; i < stride; ++i) {
      const int a = i >= (size_t)bpp ? cur[i - bpp] : 0, b = prev[i],
                c = i >= (size_t)bpp ? prev[i - bpp] : 0;
      int v = f[1 + i];
      switch (f[0]) {
        case 1: v += a; break;
        case 2: v += b; break;
        case 3: v += (a + b) / 2; break;
        case 4: {
          const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
          v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
          break;
        }
      }
      cur[i] = (uint8_t)v;
    }
    *raw += '\0';
    raw->append((const char*)cur.data(), stride);
    prev = cur;
  }
  return true;
}

void PrintSpeedup(const char* label, const char* extra, const bench::PairResult& r) {
  // TimePairs gives ours / peer; the speedup is its inverse, quartiles swapped.
  std::printf("RESULT %s%s ms=%.1f peer_ms=%.1f speedup=%.2f lo=%.2f hi=%.2f\n", label, extra,
              r.ms, r.ref_ms, 1 / r.ratio, 1 / r.hi, 1 / r.lo);
  std::fflush(stdout);
}

}  // namespace

int main() {
  if (std::system("command -v pamstereogram pngtopam pamtopng > /dev/null") != 0) {
    std::fprintf(stderr, "bench_cli: Netpbm's programs are missing (scripts/setup-deps)\n");
    return 1;
  }
  const fs::path dir = fs::temp_directory_path() / ("plx-bench-cli-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "in");
  fs::create_directories(dir / "ours");
  fs::create_directories(dir / "peer");
  const std::string d = dir.string();
  const std::string bin = PLX_RENDER_BIN;
  const std::string peer = " | pamstereogram -blackandwhite -randomseed=1 | pamtopng > ";

  WriteBowl(d + "/bowl.png", 2048, 2048, 0);
  const std::string single = bin + " --seed 1 " + d + "/bowl.png -o " + d + "/ours.png";
  const std::string singlePeer = "pngtopam " + d + "/bowl.png" + peer + d + "/peer.png";
  PrintSpeedup("cli_single", "",
               bench::TimePairs([&] { Run(single); }, [&] { Run(singlePeer); }, 21, 2));

  const int frames = 64;
  std::string list;
  for (int i = 0; i < frames; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "/in/frame%02d.png", i);
    WriteBowl(d + name, 1024, 1024, i);
    list += d + name + "\n";
  }
  std::ofstream(d + "/list") << list;
  const std::string batch = bin + " --seed 1 --files-from " + d + "/list -o " + d + "/ours";
  const std::string batchPeer = "for f in " + d + "/in/*.png; do pngtopam \"$f\"" + peer + d +
                                "/peer/\"$(basename \"$f\")\"; done";
  char extra[32];
  std::snprintf(extra, sizeof extra, " frames=%d", frames);
  PrintSpeedup("cli_batch", extra,
               bench::TimePairs([&] { Run(batch); }, [&] { Run(batchPeer); }, 15, 1));

  const std::string ours = Slurp(d + "/ours.png");
  int w = 0, h = 0, type = 0;
  std::string raw;
  if (!Unfiltered(ours, &w, &h, &type, &raw)) {
    std::fprintf(stderr, "bench_cli: cannot read back %s/ours.png\n", d.c_str());
    return 1;
  }
  const std::string ref = Png(w, h, type, raw, Z_DEFAULT_COMPRESSION);
  std::printf("RESULT cli_size bytes=%zu ref_bytes=%zu ratio=%.3f\n", ours.size(), ref.size(),
              (double)ours.size() / (double)ref.size());
  fs::remove_all(dir);
  return 0;
}
