// The stand-in's text helpers: the UTF-16 strings of the Win32 calls to and
// from UTF-8 (platform/text.h, strict where the stand-in's own settings are
// read), and the quoting of text in trace lines.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/text.h"
#include "platform/win32.h"

namespace tarnwick::platform {

// The zero-terminated string at `text`, or nullopt for a null pointer.
std::optional<std::u16string> CopyWide(const WCHAR* text);
// The text as ISO 8859-1 when every character is in 1..255, else nullopt.
std::optional<std::string> ToLatin1(std::u16string_view text);
// Double-quoted, with backslash escapes for quotes, backslashes and every
// byte below 0x20 or equal to 0x7F, so a trace line stays one line.
std::string Quote(std::string_view utf8);

}  // namespace tarnwick::platform
