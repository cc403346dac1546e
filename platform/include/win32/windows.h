// Everything the application and the library may use of the platform, as they would
// include the Windows SDK. Nothing outside platform/ includes a toolkit or POSIX header.
#pragma once

#include "win32/types.h"
#include "win32/error.h"
#include "win32/kernel.h"
#include "win32/crt.h"
#if __has_include("win32/gdi.h")
#include "win32/gdi.h"
#endif
#if __has_include("win32/user.h")
#include "win32/user.h"
#endif
#if __has_include("win32/console.h")
#include "win32/console.h"
#endif
