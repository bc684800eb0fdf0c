// Text conversions of the Linux platforms: the UTF-16 strings of the Win32
// calls to and from UTF-8, and the quoting of text in trace lines.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/win32.h"

namespace tarnwick::platform {

// Unpaired surrogates become U+FFFD, so any UTF-16 input gives valid UTF-8.
std::string Utf16ToUtf8(std::u16string_view text);
// Null for input that is not valid UTF-8.
std::optional<std::u16string> Utf8ToUtf16(std::string_view text);
// The zero-terminated string at `text`, or nullopt for a null pointer.
std::optional<std::u16string> CopyWide(const WCHAR* text);
// The text as ISO 8859-1 when every character is in 1..255, else nullopt.
std::optional<std::string> ToLatin1(std::u16string_view text);
// Double-quoted, with backslash escapes for quotes, backslashes and every
// byte below 0x20 or equal to 0x7F, so a trace line stays one line.
std::string Quote(std::string_view utf8);

}  // namespace tarnwick::platform
