// Feeds arbitrary bytes to the ini reader as a settings file, asked for the program's keys
// and for names taken from the input itself. Checks the results' contracts on the way.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/scratch_file.h"
#include "win32/windows.h"

namespace {

const fuzz::ScratchFile& file() {
  static const fuzz::ScratchFile f("plx-fuzz-ini");
  return f;
}

const char* file_path() {
  return file().path().c_str();
}

void check_string(const char* section, const char* key, DWORD size) {
  std::string buf(size + 1, '\x7f');
  DWORD n = GetPrivateProfileStringA(section, key, "default", &buf[0], size, file_path());
  if (size == 0) {
    if (n != 0) std::abort();
    return;
  }
  if (n >= size || buf[n] != '\0') std::abort();
  if (buf[size] != '\x7f') std::abort();  // nothing written past the buffer
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The input's first line names a section and a key ("section\tkey"); the rest is the file.
  const char* text = reinterpret_cast<const char*>(data);
  const char* nl = static_cast<const char*>(std::memchr(text, '\n', size));
  std::string head = nl ? std::string(text, nl) : std::string();
  std::string body = nl ? std::string(nl + 1, text + size) : std::string(text, size);
  size_t tab = head.find('\t');
  std::string section = head.substr(0, tab),
              key = tab == std::string::npos ? "" : head.substr(tab + 1);

  file().write(body.data(), body.size());

  GetPrivateProfileIntA("VIEW", "WIDTH", 960, file_path());
  GetPrivateProfileIntA("DEPTH", "REVERCE", 0, file_path());
  GetPrivateProfileIntA(section.c_str(), key.c_str(), -1, file_path());
  for (DWORD s : {0u, 1u, 2u, 7u, 300u}) {
    check_string(section.c_str(), key.c_str(), s);
    check_string(section.c_str(), nullptr, s);
    check_string(nullptr, nullptr, s);
  }
  return 0;
}
