// The one door to the Win32 API, for the Win32 backend (platform/win32/).
//
// On Windows it is the system's own headers. On Linux, where the Win32
// backend runs in the tests and on the virtual printer, it is the declarations
// of the tests' Win32 stand-in (tests/standin/win32/), which use the same
// names, types and sizes, so that every call site reads exactly like Windows
// code. Nothing outside the Win32 backend and the tests includes it.
#pragma once

#ifdef _WIN32
#include <windows.h>
#include <commdlg.h>
#else
#include "tests/standin/win32/win32_api.h"
#endif
