// UTF-16 and UTF-8 (text.h).
#include "platform/text.h"

namespace tarnwick {
namespace {

// Put in place of input that stands for no character: a bad byte in Decode, a lone surrogate in
// Utf16ToUtf8.
constexpr char32_t kReplacement = 0xFFFD;

// Checks nothing: the caller passes a code point up to 0x10FFFF that is no surrogate. U+20AC takes
// the three-byte branch and gives E2 82 AC.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Above 0xFFFF the offset from 0x10000 is split into two 10-bit halves: 0x1F600 leaves 0xF600,
// which gives D83D DE00.
void AppendUtf16(std::u16string& out, char32_t c) {
  if (c >= 0x10000) {
    out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
    out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
  } else {
    out += static_cast<char16_t>(c);
  }
}

bool IsHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The text with each byte that does not begin a valid UTF-8 sequence taken
// as U+FFFD; `invalid` counts them.
std::u16string Decode(std::string_view text, size_t* invalid) {
  std::u16string out;
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // Continuation bytes that the lead announces; -1 for a byte that cannot lead, 0x80 to 0xBF or
    // 0xF8 and above.
    const int extra = lead < 0x80           ? 0
                      : (lead >> 5) == 0x6  ? 1
                      : (lead >> 4) == 0xE  ? 2
                      : (lead >> 3) == 0x1E ? 3
                                            : -1;
    char32_t code = extra <= 0 ? lead : lead & (0x3F >> extra);
    bool valid = extra >= 0;
    int k = 1;
    for (; valid && k <= extra; ++k) {
      if (i + static_cast<size_t>(k) >= text.size()) {
        valid = false;
        break;
      }
      const auto next = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
      if ((next & 0xC0) != 0x80) {
        valid = false;
        break;
      }
      code = (code << 6) | (next & 0x3F);
    }
    static constexpr char32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
    // Testing `valid` first keeps an `extra` of -1 from indexing the table. The minimum rejects
    // overlong forms: C0 80 decodes to 0, below 0x80.
    if (valid && (code < kMinimum[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)))
      valid = false;
    if (!valid) {
      ++*invalid;
      AppendUtf16(out, kReplacement);
      // Only the lead is skipped, so the bytes after it are tried again: E2 82 41 gives two
      // U+FFFD, then "A".
      ++i;
      continue;
    }
    AppendUtf16(out, code);
    i += static_cast<size_t>(extra) + 1;
  }
  return out;
}

}  // namespace

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    // The bounds test comes before the read of the next unit; a high surrogate at the end counts
    // as lone.
    if (IsHigh(c) && i + 1 < text.size() && IsLow(text[i + 1])) {
      AppendUtf8(out, 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) +
                          (static_cast<char32_t>(text[i + 1]) - 0xDC00));
      ++i;
    } else {
      AppendUtf8(out, IsHigh(c) || IsLow(c) ? kReplacement : c);
    }
  }
  return out;
}

std::u16string Utf8ToUtf16(std::string_view text) {
  size_t invalid = 0;
  return Decode(text, &invalid);
}

std::optional<std::u16string> StrictUtf8ToUtf16(std::string_view text) {
  size_t invalid = 0;
  std::u16string out = Decode(text, &invalid);
  // The count decides, not the output, so a U+FFFD properly encoded in the input is accepted.
  if (invalid != 0) return std::nullopt;
  return out;
}

}  // namespace tarnwick
