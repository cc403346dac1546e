// Size-limited formatting and copying. Results that do not fit are reported through the
// invalid-parameter handler unless the caller asked for truncation; truncated results
// end on a character boundary, so UTF-8 text is never cut inside a character.
#include <cstdio>
#include <cstring>
#include <vector>

#include "kernel/crt_internal.h"
#include "kernel/utf8.h"

namespace {

// "%n" writes through a pointer from the argument list; the secure functions refuse it,
// as the Microsoft runtime does.
bool format_is_safe(const char* f) {
  for (const char* p = f; *p != '\0'; ++p) {
    if (*p != '%') continue;
    ++p;
    if (*p == '%') continue;
    const char* q = p;
    while (*q >= '0' && *q <= '9') ++q;
    if (*q == '$') p = q + 1;  // positional argument
    while (*p != '\0' && std::strchr("-+ #0'", *p) != nullptr) ++p;
    while ((*p >= '0' && *p <= '9') || *p == '*') ++p;
    if (*p == '.') {
      ++p;
      while ((*p >= '0' && *p <= '9') || *p == '*') ++p;
    }
    while (*p != '\0' && std::strchr("hlLqjzt", *p) != nullptr) ++p;
    if (*p == 'n') return false;
    if (*p == '\0') break;
  }
  return true;
}

// The full formatted text, for the cases that keep only a prefix of it.
std::vector<char> format_all(const char* format, va_list args, int len) {
  std::vector<char> all(static_cast<size_t>(len) + 1);
  vsnprintf(all.data(), all.size(), format, args);
  return all;
}

void put_prefix(char* buffer, const char* text, size_t len, size_t max) {
  size_t keep = plx::utf8_cut(text, len, max);
  std::memcpy(buffer, text, keep);
  buffer[keep] = '\0';
}

}  // namespace

int vsprintf_s(char* buffer, size_t numberOfElements, const char* format, va_list argptr) {
  if (buffer == nullptr || numberOfElements == 0) {
    plx::report_invalid_parameter(EINVAL);
    return -1;
  }
  if (format == nullptr || !format_is_safe(format)) {
    buffer[0] = '\0';
    plx::report_invalid_parameter(EINVAL);
    return -1;
  }
  int len = vsnprintf(buffer, numberOfElements, format, argptr);
  if (len < 0) {
    buffer[0] = '\0';
    plx::report_invalid_parameter(EINVAL);
    return -1;
  }
  if (static_cast<size_t>(len) >= numberOfElements) {
    buffer[0] = '\0';  // no truncated prefix: the text is all or nothing
    plx::report_invalid_parameter(ERANGE);
    return -1;
  }
  return len;
}

int sprintf_s(char* buffer, size_t sizeOfBuffer, const char* format, ...) {
  va_list args;
  va_start(args, format);
  // va_end must run even when the handler throws.
  struct End {
    va_list* a;
    ~End() { va_end(*a); }
  } end{&args};
  return vsprintf_s(buffer, sizeOfBuffer, format, args);
}

int _vsnprintf_s(char* buffer, size_t sizeOfBuffer, size_t count, const char* format,
                 va_list argptr) {
  if (format == nullptr || (format != nullptr && !format_is_safe(format))) {
    if (buffer != nullptr && sizeOfBuffer > 0) buffer[0] = '\0';
    plx::report_invalid_parameter(EINVAL);
    return -1;
  }
  if (buffer == nullptr && sizeOfBuffer == 0 && count == 0) return 0;
  if (buffer == nullptr || sizeOfBuffer == 0) {
    plx::report_invalid_parameter(EINVAL);
    return -1;
  }
  if (count == 0) {
    buffer[0] = '\0';
    return -1;
  }
  va_list probe;
  va_copy(probe, argptr);
  int len = vsnprintf(buffer, sizeOfBuffer, format, probe);
  va_end(probe);
  if (len < 0) {
    buffer[0] = '\0';
    plx::report_invalid_parameter(EINVAL);
    return -1;
  }
  size_t n = static_cast<size_t>(len);
  if (count != _TRUNCATE && count < sizeOfBuffer) {
    if (n <= count) return len;
    // Asked for at most `count` characters: keep that prefix, no report.
    std::vector<char> all = format_all(format, argptr, len);
    put_prefix(buffer, all.data(), n, count);
    errno = STRUNCATE;
    return -1;
  }
  if (n < sizeOfBuffer) return len;
  if (count == _TRUNCATE) {
    std::vector<char> all = format_all(format, argptr, len);
    put_prefix(buffer, all.data(), n, sizeOfBuffer - 1);
    errno = STRUNCATE;  // a truncation asked for: no error, but callers can tell
    return -1;
  }
  buffer[0] = '\0';
  plx::report_invalid_parameter(ERANGE);
  return -1;
}

int _snprintf_s(char* buffer, size_t sizeOfBuffer, size_t count, const char* format, ...) {
  va_list args;
  va_start(args, format);
  struct End {
    va_list* a;
    ~End() { va_end(*a); }
  } end{&args};
  return _vsnprintf_s(buffer, sizeOfBuffer, count, format, args);
}

errno_t strcpy_s(char* dest, size_t dest_size, const char* src) {
  if (dest == nullptr) return plx::report_invalid_parameter(EINVAL);
  if (dest_size == 0) return plx::report_invalid_parameter(ERANGE);
  if (src == nullptr) {
    dest[0] = '\0';
    return plx::report_invalid_parameter(EINVAL);
  }
  size_t len = std::strlen(src);
  if (len >= dest_size) {
    dest[0] = '\0';
    return plx::report_invalid_parameter(ERANGE);
  }
  std::memmove(dest, src, len + 1);
  return 0;
}

errno_t strncpy_s(char* strDest, size_t numberOfElements, const char* strSource, size_t count) {
  if (strDest == nullptr && numberOfElements == 0 && count == 0) return 0;
  if (strDest == nullptr || numberOfElements == 0) return plx::report_invalid_parameter(EINVAL);
  if (count == 0) {
    strDest[0] = '\0';
    return 0;
  }
  if (strSource == nullptr) {
    strDest[0] = '\0';
    return plx::report_invalid_parameter(EINVAL);
  }
  if (count == _TRUNCATE) {
    size_t len = strnlen(strSource, numberOfElements);
    if (len < numberOfElements) {
      std::memmove(strDest, strSource, len + 1);
      return 0;
    }
    // len is capped at numberOfElements, enough to see whether the cut splits a character.
    size_t keep = plx::utf8_cut(strSource, len, numberOfElements - 1);
    std::memmove(strDest, strSource, keep);
    strDest[keep] = '\0';
    return STRUNCATE;
  }
  size_t len = strnlen(strSource, count);
  size_t probe = strnlen(strSource, count + 1);  // count < SIZE_MAX here
  // `count` characters may end inside a character; the copy stops before it.
  size_t keep = plx::utf8_cut(strSource, probe, len);
  if (keep >= numberOfElements) {
    strDest[0] = '\0';
    return plx::report_invalid_parameter(ERANGE);
  }
  std::memmove(strDest, strSource, keep);
  strDest[keep] = '\0';
  return 0;
}

errno_t strcat_s(char* strDestination, size_t numberOfElements, const char* strSource) {
  if (strDestination == nullptr) return plx::report_invalid_parameter(EINVAL);
  if (numberOfElements == 0) return plx::report_invalid_parameter(ERANGE);
  if (strSource == nullptr) {
    strDestination[0] = '\0';
    return plx::report_invalid_parameter(EINVAL);
  }
  size_t have = strnlen(strDestination, numberOfElements);
  if (have == numberOfElements) {  // not terminated within its own size
    strDestination[0] = '\0';
    return plx::report_invalid_parameter(EINVAL);
  }
  size_t add = std::strlen(strSource);
  if (add >= numberOfElements - have) {
    strDestination[0] = '\0';
    return plx::report_invalid_parameter(ERANGE);
  }
  std::memmove(strDestination + have, strSource, add + 1);
  return 0;
}
