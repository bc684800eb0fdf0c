// The stand-in's text helpers (text.h).
#include "tests/standin/win32/text.h"

#include <cstdio>

namespace tarnwick::platform {

std::optional<std::u16string> CopyWide(const WCHAR* text) {
  if (text == nullptr) return std::nullopt;
  return std::u16string(text);
}

std::optional<std::string> ToLatin1(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) {
    // One unit outside 1..255 discards the whole result: U+00E9 becomes byte E9, U+20AC gives
    // nullopt.
    if (c == 0 || c > 0xFF) return std::nullopt;
    out += static_cast<char>(c);
  }
  return out;
}

std::string Quote(std::string_view utf8) {
  std::string out = "\"";
  for (char ch : utf8) {
    // Where char is signed, UTF-8 bytes from 0x80 up would be negative and count as below 0x20.
    auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20 || c == 0x7F) {
      // Holds four characters and the terminator: a newline becomes \x0A.
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out += ch;
    }
  }
  out += '"';
  return out;
}

}  // namespace tarnwick::platform
