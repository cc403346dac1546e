/*
 * Keeps a separate last error code for each thread, initially zero.
 */
#include "win32/error.h"

namespace {
thread_local DWORD t_last_error = 0;
}

DWORD GetLastError(void) { return t_last_error; }

void SetLastError(DWORD dwErrCode) { t_last_error = dwErrCode; }
