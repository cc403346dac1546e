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

errno_t _splitpath_s(const char* path, char* drive, size_t driveNumberOfElements, char* dir,
                     size_t dirNumberOfElements, char* fname, size_t nameNumberOfElements,
                     char* ext, size_t extNumberOfElements);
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
