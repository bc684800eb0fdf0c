// <windows.h> of the Linux builds of the Win32 backend: the stand-in's
// declarations (win32/win32_api.h). This folder is on the include path of
// those builds only (tests/standin/CMakeLists.txt).
#pragma once

#include "tests/standin/win32/win32_api.h"
