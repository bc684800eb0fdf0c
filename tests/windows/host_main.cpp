// The test host: plays the JVM's part for tarnwick. It loads the library by
// path, binds the thirteen methods by their export names and runs one
// scenario against them with a fake JNI environment, writing its checks to a
// result file (the console is left to the platform's own noise).
//
//   tarnwick-host <library> <scenario> <result-file> [--key=value ...]
#include <cstdio>
#include <map>
#include <string>

#include "tests/support/fake_jni.h"
#include "tests/windows/native_library.h"
#include "tests/windows/report.h"
#include "tests/windows/scenarios.h"

using namespace tarnwick;

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(
        stderr,
        "usage: %s <library> <scenario> <result-file> [--key=value ...]\nscenarios:", argv[0]);
    for (const auto& entry : host::Scenarios()) std::fprintf(stderr, " %s", entry.first.c_str());
    std::fprintf(stderr, "\n");
    return 100;
  }
  host::Report report(argv[3]);
  if (!report.open()) {
    std::fprintf(stderr, "cannot write %s\n", argv[3]);
    return 100;
  }
  auto scenario = host::Scenarios().find(argv[2]);
  if (scenario == host::Scenarios().end()) {
    report.Check(std::string("known scenario ") + argv[2], false);
    return 100;
  }
  host::NativeLibrary library;
  const std::string loadError = library.Load(argv[1]);
  if (!report.Expect("library loads and binds all thirteen methods", std::string(), loadError))
    return 100;

  testing::FakeJni jni;
  host::ScenarioContext context{library, library.methods, jni, report, {}};
  for (int i = 4; i < argc; ++i) {
    const std::string arg = argv[i];
    const size_t equals = arg.find('=');
    if (arg.rfind("--", 0) == 0 && equals != std::string::npos) {
      context.options[arg.substr(2, equals - 2)] = arg.substr(equals + 1);
    }
  }
  scenario->second(context);
  report.Check("no fatal JNI misuse", !jni.HadFatalMisuse(),
               jni.Misuses().empty() ? "" : jni.Misuses().front());
  report.Info("done");
  return report.failures() > 99 ? 99 : report.failures();
}
