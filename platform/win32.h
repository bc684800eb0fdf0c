// The one door to the Win32 API, for the Win32 backend (platform/win32/).
//
// The system's own headers. On Linux, where the Win32 backend runs in the
// tests and on the virtual printer, the build that asks for it puts a folder
// of declarations with the same names, types and sizes on the include path,
// as a system header folder is added, so that every call site reads exactly
// like Windows code. Nothing outside the Win32 backend and the tests includes
// it.
#pragma once

#include <windows.h>
#include <commdlg.h>
