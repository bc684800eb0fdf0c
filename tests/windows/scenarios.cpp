// The scenarios every platform runs: the whole print (on Windows the same
// print is also watched through the platform spy, in scenarios_win.cpp).
#include "tests/windows/scenarios.h"

#include "tests/windows/matrix_print.h"
#include "tests/windows/print_job.h"

namespace tarnwick::host {

#ifdef _WIN32
void AddWindowsScenarios(std::map<std::string, Scenario>& scenarios);
void AddMatrixScenarios(std::map<std::string, Scenario>& scenarios);
#endif

namespace {

// Options: doc=<document name> expect=<folder for the expected pages>.
void PrintScenario(ScenarioContext& c) {
  RunPrint(c.native, c.jni, c.report, c.Option("doc", "tarnwick print"), c.Option("expect"));
}

// The printer matrix's print (matrix_print.h). Option: doc=<document name>.
void MatrixPrintScenario(ScenarioContext& c) {
  RunMatrixPrint(c.native, c.jni, c.report, c.Option("doc", "tarnwick matrix"));
}

}  // namespace

const std::map<std::string, Scenario>& Scenarios() {
  static const std::map<std::string, Scenario> scenarios = [] {
    std::map<std::string, Scenario> all{{"print", PrintScenario},
                                        {"matrix-print", MatrixPrintScenario}};
#ifdef _WIN32
    AddWindowsScenarios(all);
    AddMatrixScenarios(all);
#endif
    return all;
  }();
  return scenarios;
}

}  // namespace tarnwick::host
