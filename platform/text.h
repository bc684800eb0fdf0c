// UTF-16 (the Java side's and Win32's) and UTF-8 (CUPS', the file system's)
// text, for the Linux backends and the Win32 stand-in.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

// A lone surrogate becomes U+FFFD, so any UTF-16 gives valid UTF-8.
std::string Utf16ToUtf8(std::u16string_view text);

// Text from outside: bytes that are not UTF-8 become U+FFFD each.
std::u16string Utf8ToUtf16(std::string_view text);
// Text that must be UTF-8 as it stands: nullopt when it is not.
std::optional<std::u16string> StrictUtf8ToUtf16(std::string_view text);

}  // namespace tarnwick
