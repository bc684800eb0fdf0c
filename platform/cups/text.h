// UTF-16 (the Java side's) and UTF-8 (CUPS') text.
#pragma once

#include <string>
#include <string_view>

namespace tarnwick::cups {

// A lone surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);
// Bytes that are not UTF-8 become U+FFFD each.
std::u16string Utf8ToUtf16(std::string_view text);

}  // namespace tarnwick::cups
