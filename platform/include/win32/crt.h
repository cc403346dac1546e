// The Microsoft C runtime's extensions that the program uses: the invalid-parameter
// handler, the size-limited ("secure") string, format and path functions, and the run-time's
// own pseudo-random generator.
// On an invalid argument each function calls the installed handler with five null/zero
// arguments; when none is installed or it returns, it returns the documented error code
// (and sets errno). Truncating copies and formats never cut a UTF-8 character in half.
#pragma once

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdlib>

#include "win32/types.h"

// The C run-time's pseudo-random generator. The program's platform draws from a linear
// congruential generator of its own, not from glibc's, so a seed gives the platform's
// pictures. The names rand, srand and RAND_MAX are mapped to it by the macros at the end of
// this block, so only code that includes this header sees them: glibc's symbols are not
// replaced, and Qt and every other library in the process keep glibc's generator. <cstdlib>
// is included first so that its own declarations (under their glibc names) are done before
// the macros exist.
//
// One state for the whole process, seeded by srand and advanced by each draw: a view seeds it
// on the UI thread before it starts its draw thread, and the draw thread's draws continue that
// sequence. A relaxed atomic is enough, since one thread draws at a time; two threads drawing
// at once may see the same number, as with any unlocked generator. Before any srand the state
// is 1.
extern std::atomic<unsigned int> _plx_rand_state;

// The state after one draw from state `s`: s * 214013 + 2531011, modulo 2^32.
constexpr unsigned int _rand_next_state(unsigned int s) {
  return s * 214013u + 2531011u;
}
// The number that the draw leaving the generator in state `s` returns, 0..0x7FFF.
constexpr int _rand_value(unsigned int s) {
  return (int)((s >> 16) & 0x7FFFu);
}

// A draw: 0..RAND_MAX.
inline int _plx_rand() noexcept {
  const unsigned int s = _rand_next_state(_plx_rand_state.load(std::memory_order_relaxed));
  _plx_rand_state.store(s, std::memory_order_relaxed);
  return _rand_value(s);
}
// Restarts the sequence: the state becomes `seed`.
inline void _plx_srand(unsigned int seed) noexcept {
  _plx_rand_state.store(seed, std::memory_order_relaxed);
}
// For a pass that makes many draws in a row: it takes the state, runs the same sequence in a
// local copy (the draws it makes are exactly those that as many rand() calls would return) and
// puts the state back after its last draw, so that later draws continue the sequence.
inline unsigned int _get_rand_state() noexcept {
  return _plx_rand_state.load(std::memory_order_relaxed);
}
inline void _set_rand_state(unsigned int s) noexcept {
  _plx_rand_state.store(s, std::memory_order_relaxed);
}

// Both spellings, rand() and std::rand(), reach the platform's generator, as they do on the
// platform itself.
namespace std {
using ::_plx_rand;
using ::_plx_srand;
}  // namespace std
#undef RAND_MAX
#define RAND_MAX 0x7FFF
#define rand _plx_rand
#define srand _plx_srand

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
