// The load hooks of the Linux shared object: loading configures the platform
// from the environment and then runs the library's attach handler; unloading
// runs its detach handler and then writes the report. Also checks that the
// shared object exports none of the platform's functions.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(PlatformLoadHooks, ConfigureAttachDetachReport) {
  std::string dir = ::testing::TempDir() + "/tarnwick-platform-hooks";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  setenv("TARNWICK_STANDIN_FAIL", "HeapAlloc:1", 1);
  setenv("TARNWICK_STANDIN_REPORT", (dir + "/report.txt").c_str(), 1);
  setenv("TARNWICK_STANDIN_TRACE", (dir + "/trace.txt").c_str(), 1);
  void* library = dlopen(TARNWICK_HOOKS_PROBE, RTLD_NOW | RTLD_LOCAL);
  unsetenv("TARNWICK_STANDIN_FAIL");
  unsetenv("TARNWICK_STANDIN_REPORT");
  unsetenv("TARNWICK_STANDIN_TRACE");
  ASSERT_NE(library, nullptr) << dlerror();

  for (const char* name : {"BitBlt", "PrintDlgW", "GlobalAlloc", "DllMain", "CreateDCW",
                           "_ZN8tarnwick7standin9ConfigureERKNS0_6ConfigE"}) {
    EXPECT_EQ(dlsym(library, name), nullptr) << name << " is exported";
  }
  std::string trace = Slurp(dir + "/trace.txt");
  EXPECT_NE(trace.find("HeapAlloc hHeap="), std::string::npos) << trace;
  EXPECT_NE(trace.find("injected=1"), std::string::npos) << trace;
  EXPECT_FALSE(std::filesystem::exists(dir + "/report.txt"));

  ASSERT_EQ(dlclose(library), 0);
  std::string report = Slurp(dir + "/report.txt");
  for (const char* line :
       {"live.dc=0\n", "live.bitmap=0\n", "live.global=0\n", "live.heap=0\n", "invalid=0\n",
        "calls.HeapAlloc=2\n", "calls.HeapFree=1\n", "calls.GlobalAlloc=1\n",
        "calls.GlobalFree=1\n", "calls.GetProcessHeap=3\n"}) {
    EXPECT_NE(report.find(line), std::string::npos) << line << "in:\n" << report;
  }
}

}  // namespace
