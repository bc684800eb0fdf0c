// The stand-in's configuration from TARNWICK_STANDIN_* variables: each form
// that is accepted, and each bad value, which leaves the whole variable
// ignored and is reported.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "tests/standin/standin.h"

namespace tarnwick::standin {
namespace {

using Variables = std::map<std::string, std::string>;

// Feeds sets of variables to ReadEnvironment and compares the resulting Config and the number of
// problems. The lookup answers from a map, so these cases leave the process environment alone;
// only the last test sets a real variable and goes through FromEnvironment. Null means unset,
// which differs from an empty string. The pointers handed out belong to the map's strings, so the
// map has to outlive the call. A refused variable counts as one problem and leaves its setting at
// what it would be if unset.
EnvironmentReading Read(const Variables& variables) {
  return ReadEnvironment([&](const char* name) -> const char* {
    auto it = variables.find(name);
    return it == variables.end() ? nullptr : it->second.c_str();
  });
}

// One set of variables with the number of problems it causes. The check runs on the resulting
// Config even when problems are expected, to prove what the fallback is.
struct Case {
  const char* what;
  Variables variables;
  size_t problems;
  std::function<void(const Config&)> check;
};

// Used for the unset variable and for each refused one, since both must end with the same built-in
// printer. The ASSERT keeps the lines below from indexing an empty list.
void ExpectDefaultPrinters(const Config& c) {
  ASSERT_EQ(c.printers.size(), 1u);
  EXPECT_EQ(c.printers[0].device, "Tarnwick Virtual Printer");
  EXPECT_EQ(c.printers[0].driver, "tarnwick-virtual");
  EXPECT_EQ(c.printers[0].port, "FILE:");
  EXPECT_EQ(c.printers[0].dpiX, 600);
  EXPECT_EQ(c.printers[0].dpiY, 600);
  EXPECT_EQ(c.printers[0].widthPx, 4960);
  EXPECT_EQ(c.printers[0].heightPx, 7016);
  EXPECT_EQ(c.defaultPrinter, 0);
}

// Seven fields per printer: device, driver, port, horizontal and vertical dpi, width and height in
// pixels. The first printer has different values on the two axes, so swapped fields would show.
const char* const kTwo =
    "Office Laser,laser.drv,LPT1:,300,600,2480,7016;Plotter,plot,FILE:,150,150,1240,1754";

// One bad entry rejects the whole list: in "one bad of two" the valid printer A is dropped as
// well. Device and port may be empty, the driver may not, and a device name may occur only once.
TEST(PlatformEnvironment, Printers) {
  // Both each side and the area are limited. 40000 is refused as a side. 32767 x 32767, about
  // 1,074 million pixels, is refused for its area, while 32767 x 8192, about 268 million, is
  // accepted.
  const Case cases[] = {
      {"unset", {}, 0, ExpectDefaultPrinters},
      {"two",
       {{"TARNWICK_STANDIN_PRINTERS", kTwo}},
       0,
       [](const Config& c) {
         ASSERT_EQ(c.printers.size(), 2u);
         EXPECT_EQ(c.printers[0].device, "Office Laser");
         EXPECT_EQ(c.printers[0].dpiX, 300);
         EXPECT_EQ(c.printers[0].dpiY, 600);
         EXPECT_EQ(c.printers[0].heightPx, 7016);
         EXPECT_EQ(c.printers[1].port, "FILE:");
         EXPECT_EQ(c.defaultPrinter, 0);
       }},
      {"empty: no printers",
       {{"TARNWICK_STANDIN_PRINTERS", ""}},
       0,
       [](const Config& c) {
         // An empty value is a valid way to ask for no printers, and the default printer goes with
         // them.
         EXPECT_TRUE(c.printers.empty());
         EXPECT_FALSE(c.defaultPrinter.has_value());
       }},
      {"trailing separator",
       {{"TARNWICK_STANDIN_PRINTERS", "A,d,p,1,1,1,1;"}},
       0,
       [](const Config& c) { EXPECT_EQ(c.printers.size(), 1u); }},
      {"non-ASCII device",
       {{"TARNWICK_STANDIN_PRINTERS", "B\u00fcro,d,,72,72,10,10"}},
       0,
       [](const Config& c) { EXPECT_EQ(c.printers.at(0).device, "B\u00fcro"); }},
      {"six fields", {{"TARNWICK_STANDIN_PRINTERS", "A,d,p,1,1,1"}}, 1, ExpectDefaultPrinters},
      {"zero dpi", {{"TARNWICK_STANDIN_PRINTERS", "A,d,p,0,1,1,1"}}, 1, ExpectDefaultPrinters},
      {"huge page", {{"TARNWICK_STANDIN_PRINTERS", "A,d,p,1,1,40000,1"}}, 1, ExpectDefaultPrinters},
      {"huge area",
       {{"TARNWICK_STANDIN_PRINTERS", "A,d,p,1,1,32767,32767"}},
       1,
       ExpectDefaultPrinters},
      {"largest sides",
       {{"TARNWICK_STANDIN_PRINTERS", "A,d,p,4800,4800,32767,8192"}},
       0,
       [](const Config& c) { EXPECT_EQ(c.printers.at(0).widthPx, 32767); }},
      {"not a number",
       {{"TARNWICK_STANDIN_PRINTERS", "A,d,p,6OO,600,1,1"}},
       1,
       ExpectDefaultPrinters},
      {"negative", {{"TARNWICK_STANDIN_PRINTERS", "A,d,p,-1,600,1,1"}}, 1, ExpectDefaultPrinters},
      {"empty device name",
       {{"TARNWICK_STANDIN_PRINTERS", ",d,p,1,1,1,1"}},
       0,
       [](const Config& c) {
         // The entry still counts as a printer and becomes the default, so an empty name must not
         // be taken for an empty list.
         ASSERT_EQ(c.printers.size(), 1u);
         EXPECT_EQ(c.printers[0].device, "");
         EXPECT_EQ(c.defaultPrinter, 0);
       }},
      {"no driver", {{"TARNWICK_STANDIN_PRINTERS", "A,,p,1,1,1,1"}}, 1, ExpectDefaultPrinters},
      {"same device twice",
       {{"TARNWICK_STANDIN_PRINTERS", "A,d,p,1,1,1,1;A,e,p,1,1,1,1"}},
       1,
       ExpectDefaultPrinters},
      {"one bad of two",
       {{"TARNWICK_STANDIN_PRINTERS", "A,d,p,1,1,1,1;B,d,p,1,1,1"}},
       1,
       ExpectDefaultPrinters},
      {"invalid UTF-8",
       {{"TARNWICK_STANDIN_PRINTERS", "A\xff,d,p,1,1,1,1"}},
       1,
       ExpectDefaultPrinters},
  };
  for (const Case& c : cases) {
    // Names the case in failures raised inside the shared check functions, which do not know it.
    SCOPED_TRACE(c.what);
    EnvironmentReading reading = Read(c.variables);
    EXPECT_EQ(reading.problems.size(), c.problems);
    c.check(reading.config);
  }
}

// The value is an index into the printer list, or "none". With two printers, 0 and 1 are valid;
// "2" is reported and falls back to 0. With an empty list even "0" is a problem, and the fallback
// is no default at all.
TEST(PlatformEnvironment, DefaultPrinter) {
  struct DefaultCase {
    const char* printers;  // null: unset
    const char* value;
    std::optional<int32_t> expected;
    size_t problems;
  };
  const DefaultCase cases[] = {
      {kTwo, "1", 1, 0},
      {kTwo, "0", 0, 0},
      {kTwo, "none", std::nullopt, 0},
      {kTwo, "2", 0, 1},
      {kTwo, "-1", 0, 1},
      {kTwo, "one", 0, 1},
      {kTwo, "", 0, 1},
      {nullptr, "0", 0, 0},
      {"", "0", std::nullopt, 1},
      {"", "none", std::nullopt, 0},
  };
  for (const DefaultCase& c : cases) {
    Variables v{{"TARNWICK_STANDIN_DEFAULT", c.value}};
    // A null entry leaves the variable out, which gives the built-in printer; an empty string sets
    // it, which gives none.
    if (c.printers) v["TARNWICK_STANDIN_PRINTERS"] = c.printers;
    EnvironmentReading reading = Read(v);
    EXPECT_EQ(reading.config.defaultPrinter, c.expected) << c.value;
    EXPECT_EQ(reading.problems.size(), c.problems) << c.value;
  }
}

TEST(PlatformEnvironment, DialogAnswers) {
  using K = DialogAnswer::Kind;
  // The answers are separated by semicolons and their settings by commas, in either order, as
  // "to=9,from=8" shows. Errors may be decimal or hexadecimal.
  EnvironmentReading good =
      Read({{"TARNWICK_STANDIN_DIALOG",
             "ok;ok:printer=2;ok:from=3,to=7;ok:printer=1,from=2,to=4;ok:to=9,from=8;"
             "ok:error=0x1006;ok:error=12;cancel;fail:0xFFFF"}});
  EXPECT_TRUE(good.problems.empty());
  const auto& a = good.config.dialog;
  ASSERT_EQ(a.size(), 9u);
  EXPECT_EQ(a[0].kind, K::Ok);
  // A bare "ok" sets neither printer nor range, and its error is 0.
  EXPECT_FALSE(a[0].printer || a[0].from || a[0].to || a[0].error);
  EXPECT_EQ(a[1].printer, 2);
  EXPECT_EQ(a[2].from, 3);
  EXPECT_EQ(a[2].to, 7);
  EXPECT_FALSE(a[2].printer);
  EXPECT_EQ(a[3].printer, 1);
  EXPECT_EQ(a[3].to, 4);
  EXPECT_EQ(a[4].from, 8);
  EXPECT_EQ(a[5].error, 0x1006u);
  EXPECT_EQ(a[6].error, 12u);
  EXPECT_EQ(a[7].kind, K::Cancel);
  EXPECT_EQ(a[8].kind, K::Fail);
  EXPECT_EQ(a[8].error, 0xFFFFu);

  // A range needs both ends, a setting may appear only once, and words are case-sensitive. The
  // page 70000 does not fit the 16-bit page fields of PRINTDLGW. In "ok;bogus" the valid first
  // answer must be dropped too.
  for (const char* bad : {"maybe", "ok:", "ok:from=1", "ok:to=1", "ok:printer=x", "ok:printer=-1",
                          "ok:from=70000,to=1", "ok:colour=red", "ok:printer=1,printer=2",
                          "ok:error=0x1g", "fail:", "fail", "cancel:now", "OK", "ok;bogus"}) {
    EnvironmentReading reading = Read({{"TARNWICK_STANDIN_DIALOG", bad}});
    EXPECT_EQ(reading.problems.size(), 1u) << bad;
    EXPECT_TRUE(reading.config.dialog.empty()) << bad;
  }
}

TEST(PlatformEnvironment, Failures) {
  EnvironmentReading good = Read({{"TARNWICK_STANDIN_FAIL", "StartPage:2,EndDoc:*,HeapAlloc:1"}});
  EXPECT_TRUE(good.problems.empty());
  ASSERT_EQ(good.config.failures.size(), 3u);
  EXPECT_EQ(good.config.failures[0].function, "StartPage");
  EXPECT_EQ(good.config.failures[0].nth, 2);
  // A star is stored as 0, which is why the written form "StartPage:0" is refused below instead of
  // meaning the same.
  EXPECT_EQ(good.config.failures[1].nth, 0);  // every call
  // Only known function names in their exact case are taken, each with a count from 1 or a star.
  // The last entry shows that one unknown name discards the valid one before it.
  for (const char* bad : {"BitBlt:1", "StartPage:0", "StartPage", "StartPage:", "startpage:1",
                          "StartPage:x", "StartPage:1,Nope:2"}) {
    EnvironmentReading reading = Read({{"TARNWICK_STANDIN_FAIL", bad}});
    EXPECT_EQ(reading.problems.size(), 1u) << bad;
    EXPECT_TRUE(reading.config.failures.empty()) << bad;
  }
}

TEST(PlatformEnvironment, FilesAndDirectories) {
  EnvironmentReading unset = Read({});
  EXPECT_EQ(unset.config.outputDirectory, "tarnwick-pages");
  EXPECT_TRUE(unset.config.traceFile.empty());
  EXPECT_TRUE(unset.config.reportFile.empty());
  EnvironmentReading set = Read({{"TARNWICK_STANDIN_OUTPUT", "/tmp/pages"},
                                 {"TARNWICK_STANDIN_TRACE", "/tmp/t.log"},
                                 {"TARNWICK_STANDIN_REPORT", "/tmp/r.txt"}});
  EXPECT_EQ(set.config.outputDirectory, "/tmp/pages");
  EXPECT_EQ(set.config.traceFile, "/tmp/t.log");
  EXPECT_EQ(set.config.reportFile, "/tmp/r.txt");
  // Unlike the printer list, an empty output directory is a problem, and the default name is kept.
  EnvironmentReading empty = Read({{"TARNWICK_STANDIN_OUTPUT", ""}});
  EXPECT_EQ(empty.config.outputDirectory, "tarnwick-pages");
  EXPECT_EQ(empty.problems.size(), 1u);
}

TEST(PlatformEnvironment, ProblemsAreSaidOnceOnStandardError) {
  setenv("TARNWICK_STANDIN_FAIL", "Nope:1", 1);
  ::testing::internal::CaptureStderr();
  Config config = FromEnvironment();
  std::string err = ::testing::internal::GetCapturedStderr();
  // The environment belongs to the whole process, so the variable must not stay set for later
  // tests.
  unsetenv("TARNWICK_STANDIN_FAIL");
  EXPECT_TRUE(config.failures.empty());
  EXPECT_NE(err.find("TARNWICK_STANDIN_FAIL"), std::string::npos);
  // The first and last occurrence being the same means there is just one. Without the check above,
  // this would also pass when the name is missing, as both searches would then return npos.
  EXPECT_EQ(err.find("TARNWICK_STANDIN_FAIL"), err.rfind("TARNWICK_STANDIN_FAIL"));
}

}  // namespace
}  // namespace tarnwick::standin
