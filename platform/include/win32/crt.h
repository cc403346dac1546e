// The Microsoft C runtime's extensions that the program uses: the invalid-parameter
// handler and the size-limited ("secure") string, format and path functions.
// On an invalid argument each function calls the installed handler with five null/zero
// arguments; when none is installed or it returns, it returns the documented error code
// (and sets errno). Truncating copies and formats never cut a UTF-8 character in half.
#pragma once

#include <cerrno>
#include <cstdarg>
#include <cstddef>

#include "win32/types.h"

typedef void (*_invalid_parameter_handler)(const wchar_t* expression, const wchar_t* function,
                                           const wchar_t* file, unsigned int line,
                                           uintptr_t reserved);
// Returns the previous handler (null when none was installed).
_invalid_parameter_handler _set_invalid_parameter_handler(_invalid_parameter_handler pNew);
_invalid_parameter_handler _get_invalid_parameter_handler(void);

#define _TRUNCATE ((size_t)-1)
#ifndef STRUNCATE
#define STRUNCATE 80
#endif

// Linux paths: drive is always empty; dir is everything up to and including the last '/';
// fname is the last component up to its last '.', ext the rest from that '.' (leading
// dots belong to the name: ".profile" has no extension). A component that does not fit
// its buffer (size counts the terminator) empties every buffer and reports ERANGE.
errno_t _splitpath_s(const char* path, char* drive, size_t driveNumberOfElements, char* dir,
                     size_t dirNumberOfElements, char* fname, size_t nameNumberOfElements,
                     char* ext, size_t extNumberOfElements);
// Joins the parts, adding ':' after a drive, '/' after dir and '.' before ext where they
// are missing. A result that does not fit empties path and reports ERANGE.
errno_t _makepath_s(char* path, size_t sizeInCharacters, const char* drive, const char* dir,
                    const char* fname, const char* ext);

int sprintf_s(char* buffer, size_t sizeOfBuffer, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
int vsprintf_s(char* buffer, size_t numberOfElements, const char* format, va_list argptr);
int _snprintf_s(char* buffer, size_t sizeOfBuffer, size_t count, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
int _vsnprintf_s(char* buffer, size_t sizeOfBuffer, size_t count, const char* format,
                 va_list argptr);
errno_t strcpy_s(char* dest, size_t dest_size, const char* src);
errno_t strncpy_s(char* strDest, size_t numberOfElements, const char* strSource, size_t count);
errno_t strcat_s(char* strDestination, size_t numberOfElements, const char* strSource);

// Array forms, as the C++ runtime offers them.
template <size_t N>
inline errno_t strcpy_s(char (&dest)[N], const char* src) {
  return strcpy_s(dest, N, src);
}
template <size_t N>
inline errno_t strncpy_s(char (&dest)[N], const char* src, size_t count) {
  return strncpy_s(dest, N, src, count);
}
template <size_t N>
inline errno_t strcat_s(char (&dest)[N], const char* src) {
  return strcat_s(dest, N, src);
}
template <size_t N>
inline int sprintf_s(char (&buffer)[N], const char* format, ...)
    __attribute__((format(printf, 2, 3)));
template <size_t N>
inline int sprintf_s(char (&buffer)[N], const char* format, ...) {
  va_list args;
  va_start(args, format);
  struct End {  // va_end even when the handler throws
    va_list* a;
    ~End() { va_end(*a); }
  } end{&args};
  return vsprintf_s(buffer, N, format, args);
}
template <size_t N>
inline int _snprintf_s(char (&buffer)[N], size_t count, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
template <size_t N>
inline int _snprintf_s(char (&buffer)[N], size_t count, const char* format, ...) {
  va_list args;
  va_start(args, format);
  struct End {
    va_list* a;
    ~End() { va_end(*a); }
  } end{&args};
  return _vsnprintf_s(buffer, N, count, format, args);
}
template <size_t D, size_t P, size_t F, size_t E>
inline errno_t _splitpath_s(const char* path, char (&drive)[D], char (&dir)[P], char (&fname)[F],
                            char (&ext)[E]) {
  return _splitpath_s(path, drive, D, dir, P, fname, F, ext, E);
}
template <size_t N>
inline errno_t _makepath_s(char (&path)[N], const char* drive, const char* dir, const char* fname,
                           const char* ext) {
  return _makepath_s(path, N, drive, dir, fname, ext);
}
