// The one door to the Win32 API.
//
// Code outside platform/ includes this header and nothing else to reach the
// GDI, common-dialog, user-interface and memory functions of Windows. On
// Windows it is the system's own headers; on Linux it is the declarations in
// platform/common/, implemented by the Linux platforms (the stand-in, or the
// one over CUPS), which use the same names, types and sizes, so that every
// call site reads exactly like Windows code.
#pragma once

#ifdef _WIN32
#include <windows.h>
#include <commdlg.h>
#else
#include "platform/common/win32_api.h"
#endif
