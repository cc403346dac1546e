// kcpplib error types: the coded exceptions of the containers, the runtime's
// invalid-parameter report, and the shared buffer of the library error line.
//
// Three kinds of exception leave the library:
// - the CKError family, thrown by value by CKArray / CKTable;
// - a char* to a message text: fixed texts from the matrices, or the library error line
//   "*kcpplib error : %s(%d)" built in g_errorText by the graphics window;
// - CInvPrmException, thrown by InvalidParameterHandler from inside a runtime function
//   that rejected its arguments.
#pragma once

#include <cstdint>

#include "win32/crt.h"

// Error codes carried by the CKError family.
enum {
  KERR_ARRAY_RANGE = 1,         // CKArray::At index not below the size (CKRangeError)
  KERR_ARRAY_MEMORY = 2,        // CKArray got no element storage (CKMemoryError)
  KERR_TABLE_RANGE = 0x501,     // CKTable::Item index not below the count (CKRangeError)
  KERR_TABLE_MEMORY = 0x502,    // CKTable got no storage growing or copying (CKMemoryError)
  KERR_TABLE_NO_GROWTH = 0x503  // CKTable capacity cannot grow any further (CKRangeError)
};

// Base of the coded exceptions. Thrown by value; catch by reference to CKError to take
// the whole family.
class CKError {
 public:
  explicit CKError(int errorCode) : code(errorCode) {}
  ~CKError() {}

  int code;  // one of the KERR_* values
};

// Storage for container elements could not be obtained (codes 2 and 0x502).
class CKMemoryError : public CKError {
 public:
  explicit CKMemoryError(int errorCode) : CKError(errorCode) {}
};

// An index out of range (codes 1 and 0x501), or a table that cannot grow (0x503).
class CKRangeError : public CKError {
 public:
  CKRangeError(int errorCode, int badIndex) : CKError(errorCode), index(badIndex) {}

  int index;         // the rejected index, or the old capacity for code 0x503
  int reserved = 0;  // never filled by a throw site
};

// What the C runtime handed to the invalid-parameter handler. The runtime passes null
// pointers and 0, so the exception carries no detail beyond its type.
class CInvPrmException {
 public:
  const wchar_t* expression;
  const wchar_t* function;
  const wchar_t* file;
  unsigned int line;
  uintptr_t reserved;
};

// An _invalid_parameter_handler that copies its five arguments into a CInvPrmException
// and throws it by value. Never returns. Install it with _set_invalid_parameter_handler
// so that a runtime function rejecting its arguments raises instead of carrying on.
[[noreturn]] void InvalidParameterHandler(const wchar_t* expression, const wchar_t* function,
                                          const wchar_t* file, unsigned int line,
                                          uintptr_t reserved);

// The library error line "*kcpplib error : <source>(<line>)", NUL-terminated, at most 255
// characters. Shared by every raise of such a line: each one overwrites it, and a
// pointer to it is what gets thrown (see KRaiseSystemError in klog.h).
extern char g_errorText[256];
