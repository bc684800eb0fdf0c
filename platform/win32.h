// The one door to the Win32 API.
//
// Code outside platform/ includes this header and nothing else to reach the
// GDI, common-dialog, user-interface and memory functions of Windows. On
// Windows it is the system's own headers; elsewhere it is the declarations of
// the stand-in under platform/standin/, which use the same names, types and
// sizes, so that every call site reads exactly like Windows code.
#pragma once

#ifdef _WIN32
#include <windows.h>
#include <commdlg.h>
#else
#include "platform/standin/win32_api.h"
#endif
