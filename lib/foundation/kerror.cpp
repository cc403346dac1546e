/*
 * Turns an argument rejection reported by the C runtime into a C++ exception and holds the shared
 * error text.
 */
#include "kerror.h"

char g_errorText[256];

void InvalidParameterHandler(const wchar_t* expression, const wchar_t* function,
                             const wchar_t* file, unsigned int line, uintptr_t reserved) {
  CInvPrmException e;
  e.expression = expression;
  e.function = function;
  e.file = file;
  e.line = line;
  e.reserved = reserved;
  throw e;
}
