// Report: the result file of one run of the test host. One line per check,
// "ok <name>" or "FAIL <name>: expected <e>, got <g>", and "info" lines for
// what was observed without being judged. The host's exit code is the number
// of failed checks (capped), so the caller needs nothing but the file and it.
#pragma once

#include <cstdio>
#include <sstream>
#include <string>

namespace tarnwick::host {

class Report {
 public:
  // Binary mode: the same LF line ends on every platform.
  explicit Report(const std::string& path) : file_(std::fopen(path.c_str(), "wb")) {}
  ~Report() {
    if (file_) std::fclose(file_);
  }
  Report(const Report&) = delete;
  Report& operator=(const Report&) = delete;
  bool open() const { return file_ != nullptr; }

  template <typename E, typename G>
  bool Expect(const std::string& name, const E& expected, const G& got) {
    const bool ok = expected == got;
    if (ok) {
      Line("ok " + name);
    } else {
      ++failures_;
      Line("FAIL " + name + ": expected " + Text(expected) + ", got " + Text(got));
    }
    return ok;
  }
  bool Check(const std::string& name, bool ok, const std::string& detail = "") {
    return Expect(name + (detail.empty() ? "" : " (" + detail + ")"), true, ok);
  }
  void Info(const std::string& text) { Line("info " + text); }
  int failures() const { return failures_; }

  template <typename T>
  static std::string Text(const T& value) {
    std::ostringstream out;
    out << value;
    return out.str();
  }
  static std::string Text(bool value) { return value ? "true" : "false"; }
  static std::string Text(const std::string& value) { return "\"" + value + "\""; }
  static std::string Text(const char* value) { return Text(std::string(value)); }

 private:
  void Line(const std::string& text) {
    if (!file_) return;
    std::fprintf(file_, "%s\n", text.c_str());
    std::fflush(file_);
  }
  std::FILE* file_;
  int failures_ = 0;
};

}  // namespace tarnwick::host
