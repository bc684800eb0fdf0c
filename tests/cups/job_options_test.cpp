// A job's name as IPP carries it: at most 255 octets, cut at the end of a
// UTF-8 character, never inside one.
#include <gtest/gtest.h>

#include <string>

#include "platform/cups/job_options.h"

namespace tarnwick::cups {
namespace {

struct Case {
  const char* what;
  std::string name;
  size_t wantOctets;  // of the job's name, a prefix of the document's
};

// "é" is 2 octets, "€" 3, "𝄞" 4.
const Case kCases[] = {
    {"short: whole", "chart.png", 9},
    {"255 octets of ASCII: whole", std::string(255, 'a'), 255},
    {"256 octets of ASCII: the last goes", std::string(256, 'a'), 255},
    {"a 2-octet letter across the limit goes whole", std::string(254, 'a') + "\xC3\xA9", 254},
    {"a 2-octet letter ending at the limit stays", std::string(253, 'a') + "\xC3\xA9" + "b", 255},
    {"a 3-octet sign across the limit", std::string(253, 'a') + "\xE2\x82\xAC", 253},
    {"a 4-octet sign across the limit", std::string(252, 'a') + "\xF0\x9D\x84\x9E", 252},
    {"a 4-octet sign ending at the limit stays", std::string(251, 'a') + "\xF0\x9D\x84\x9E" + "b",
     255},
};

TEST(JobName, IsCutAtTheEndOfACharacter) {
  for (const Case& c : kCases) {
    const std::string got = JobName(c.name);
    EXPECT_EQ(c.wantOctets, got.size()) << c.what;
    EXPECT_EQ(c.name.substr(0, c.wantOctets), got) << c.what;
  }
}

}  // namespace
}  // namespace tarnwick::cups
