// <commdlg.h> of the Linux builds of the Win32 backend: the common dialogs
// are declared with the rest of the stand-in's Win32 (win32/win32_api.h).
#pragma once

#include <windows.h>
