// Path splitting and joining. Linux paths have no drive and one separator, '/';
// a backslash is an ordinary character of a file name here.
#include <cstring>
#include <string>

#include "kernel/crt_internal.h"

namespace {

// A requested output buffer must come with a size and an unwanted one with none.
bool bad_pair(const char* buf, size_t size) {
  return (buf == nullptr) != (size == 0);
}

void clear(char* buf, size_t size) {
  if (buf != nullptr && size > 0) buf[0] = '\0';
}

bool fits(const char* buf, size_t size, size_t len) {
  return buf == nullptr || len < size;
}

void put(char* buf, const char* src, size_t len) {
  if (buf == nullptr) return;
  std::memcpy(buf, src, len);
  buf[len] = '\0';
}

}  // namespace

errno_t _splitpath_s(const char* path, char* drive, size_t driveNumberOfElements, char* dir,
                     size_t dirNumberOfElements, char* fname, size_t nameNumberOfElements,
                     char* ext, size_t extNumberOfElements) {
  auto clear_all = [&] {
    clear(drive, driveNumberOfElements);
    clear(dir, dirNumberOfElements);
    clear(fname, nameNumberOfElements);
    clear(ext, extNumberOfElements);
  };
  if (path == nullptr || bad_pair(drive, driveNumberOfElements) ||
      bad_pair(dir, dirNumberOfElements) || bad_pair(fname, nameNumberOfElements) ||
      bad_pair(ext, extNumberOfElements)) {
    clear_all();
    return plx::report_invalid_parameter(EINVAL);
  }
  size_t len = std::strlen(path);
  const char* slash = std::strrchr(path, '/');
  size_t dir_len = slash != nullptr ? static_cast<size_t>(slash - path) + 1 : 0;
  const char* base = path + dir_len;
  size_t base_len = len - dir_len;
  // The extension starts at the last dot of the last component, but leading dots belong
  // to the name: ".profile" is a hidden file without an extension, as Linux tools read it.
  size_t lead = 0;
  while (lead < base_len && base[lead] == '.') ++lead;
  const char* dot = nullptr;
  for (size_t i = lead; i < base_len; ++i) {
    if (base[i] == '.') dot = base + i;
  }
  size_t name_len = dot != nullptr ? static_cast<size_t>(dot - base) : base_len;
  size_t ext_len = base_len - name_len;
  if (!fits(drive, driveNumberOfElements, 0) || !fits(dir, dirNumberOfElements, dir_len) ||
      !fits(fname, nameNumberOfElements, name_len) || !fits(ext, extNumberOfElements, ext_len)) {
    clear_all();
    return plx::report_invalid_parameter(ERANGE);
  }
  put(drive, "", 0);
  put(dir, path, dir_len);
  put(fname, base, name_len);
  put(ext, base + name_len, ext_len);
  return 0;
}

errno_t _makepath_s(char* path, size_t sizeInCharacters, const char* drive, const char* dir,
                    const char* fname, const char* ext) {
  if (path == nullptr || sizeInCharacters == 0) return plx::report_invalid_parameter(EINVAL);
  std::string out;
  if (drive != nullptr && drive[0] != '\0') {
    // Drives mean nothing on Linux; one given is kept, with the colon Windows adds.
    out += drive;
    if (out.back() != ':') out += ':';
  }
  if (dir != nullptr && dir[0] != '\0') {
    out += dir;
    if (out.back() != '/') out += '/';
  }
  if (fname != nullptr) out += fname;
  if (ext != nullptr && ext[0] != '\0') {
    if (ext[0] != '.') out += '.';
    out += ext;
  }
  if (out.size() >= sizeInCharacters) {
    path[0] = '\0';
    return plx::report_invalid_parameter(ERANGE);
  }
  std::memcpy(path, out.c_str(), out.size() + 1);
  return 0;
}
