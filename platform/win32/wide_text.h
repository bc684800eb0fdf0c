// Wide string literals of the platform's WCHAR type: L"" on Windows, where
// WCHAR is wchar_t, and u"" elsewhere, where the stand-in's WCHAR is char16_t.
#pragma once

#include "platform/win32.h"

#ifdef _WIN32
#define WTEXT(literal) L##literal
#else
#define WTEXT(literal) u##literal
#endif
