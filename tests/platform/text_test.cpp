// UTF-16 and UTF-8 as the CUPS backend and the stand-in convert them: every
// UTF-16 string gives valid UTF-8, text from outside keeps what is valid and
// marks the rest, and the stand-in's own settings are refused when invalid.
#include "platform/text.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

TEST(Text, Utf16ToUtf8) {
  struct Case {
    const char* what;
    std::u16string in;
    std::string out;
  };
  const Case cases[] = {
      {"ASCII", u"Office", "Office"},
      {"two and three bytes", u"pilote-\u00e9 \u20ac", "pilote-\xc3\xa9 \xe2\x82\xac"},
      {"a surrogate pair", u"\U0001F5A8", "\xf0\x9f\x96\xa8"},
      {"a lone high surrogate", std::u16string{u'a', char16_t(0xD83D), u'b'},
       "a\xef\xbf\xbd"
       "b"},
      {"a lone low surrogate", std::u16string{char16_t(0xDD00)}, "\xef\xbf\xbd"},
  };
  for (const Case& c : cases) EXPECT_EQ(Utf16ToUtf8(c.in), c.out) << c.what;
}

TEST(Text, Utf8ToUtf16MarksOrRefusesWhatIsNotUtf8) {
  struct Case {
    const char* what;
    std::string in;
    std::u16string marked;
    bool valid;
  };
  const Case cases[] = {
      {"valid", "Q\xc3\xa9\xf0\x9f\x96\xa8", u"Q\u00e9\U0001F5A8", true},
      {"a stray continuation byte",
       "a\x80"
       "b",
       u"a\uFFFDb", false},
      {"cut short at the end", "a\xe2\x82", u"a\uFFFD\uFFFD", false},
      {"an overlong form", "\xc0\xaf", u"\uFFFD\uFFFD", false},
      {"an encoded surrogate", "\xed\xa0\x80", u"\uFFFD\uFFFD\uFFFD", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf8ToUtf16(c.in), c.marked) << c.what;
    EXPECT_EQ(StrictUtf8ToUtf16(c.in).has_value(), c.valid) << c.what;
    if (c.valid) {
      EXPECT_EQ(*StrictUtf8ToUtf16(c.in), c.marked) << c.what;
    }
  }
}

}  // namespace
}  // namespace tarnwick
