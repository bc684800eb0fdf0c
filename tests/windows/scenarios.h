// The scenarios of the test host, each one run in a fresh process (a fresh
// load of the library), chosen by name on the command line.
#pragma once

#include <map>
#include <string>

#include "tests/support/fake_jni.h"
#include "tests/windows/native_library.h"
#include "tests/windows/report.h"

namespace tarnwick::host {

// What a scenario gets: the bound methods, a JNI environment, the report and
// the command line's --key=value options.
struct ScenarioContext {
  NativeLibrary& library;
  const NativeMethods& native;
  testing::FakeJni& jni;
  Report& report;
  std::map<std::string, std::string> options;
  std::string Option(const std::string& key, const std::string& fallback = "") const {
    auto found = options.find(key);
    return found == options.end() ? fallback : found->second;
  }
};

using Scenario = void (*)(ScenarioContext&);

// Scenarios available on this platform, by name.
const std::map<std::string, Scenario>& Scenarios();

}  // namespace tarnwick::host
