// The stand-in's configuration from TARNWICK_STANDIN_* environment variables.
//
//   TARNWICK_STANDIN_PRINTERS  `;`-separated `device,driver,port,dpiX,dpiY,widthPx,heightPx`;
//                              set but empty: no printers; unset: the virtual A4 printer
//   TARNWICK_STANDIN_DEFAULT   0-based index of the default printer, or `none` (default 0)
//   TARNWICK_STANDIN_OUTPUT    directory of the page files (default `tarnwick-pages`)
//   TARNWICK_STANDIN_DIALOG    `;`-separated answers: `ok`, `ok:printer=N`, `ok:from=A,to=B`,
//                              `ok:error=CODE` (settings combine with `,`), `cancel`, `fail:CODE`
//   TARNWICK_STANDIN_FAIL      `,`-separated `Function:N` (the Nth call) or `Function:*` (every
//   call) TARNWICK_STANDIN_TRACE     file that gets one line per platform call
//   TARNWICK_STANDIN_REPORT    file written at unload: live handles, invalid uses, calls, pages
//
// These variables stand for the operating system's own settings (its
// printers, the user at the dialogs, faults of the spooler); the library
// itself reads no environment. A variable with a bad value is ignored as a
// whole, so that a typo never yields a half-applied setting.
#include <cstdio>
#include <cstdlib>
#include <set>

#include "tests/standin/standin.h"
#include "tests/standin/win32/text.h"

namespace tarnwick::standin {
namespace {

// Keeps DEVNAMES offsets within 16 bits.
constexpr size_t kMaxNameUnits = 1024;

std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t end = text.find(separator, start);
    parts.push_back(
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// A decimal number, or a hexadecimal one with 0x when `hexAllowed`. Parsed
// by hand: the standard parsers leave symbols in the shared object that keep
// it from ever being unloaded.
std::optional<int64_t> Number(std::string_view text, bool hexAllowed = false) {
  int base = 10;
  if (hexAllowed && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  if (text.empty() || text.size() > 12) return std::nullopt;
  int64_t value = 0;
  for (char c : text) {
    int digit = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : 99;
    if (digit >= base) return std::nullopt;
    value = value * base + digit;
  }
  return value;
}

std::optional<int32_t> InRange(std::string_view text, int64_t low, int64_t high, bool hex = false) {
  auto value = Number(text, hex);
  if (!value || *value < low || *value > high) return std::nullopt;
  return static_cast<int32_t>(*value);
}

bool GoodName(std::string_view name) {
  auto wide = StrictUtf8ToUtf16(name);
  if (!wide || wide->size() > kMaxNameUnits) return false;
  for (char16_t c : *wide) {
    if (c < 0x20) return false;
  }
  return true;
}

std::optional<Printer> ParsePrinter(std::string_view entry, std::string& why) {
  auto fields = Split(entry, ',');
  if (fields.size() != 7) {
    why = "a printer needs 7 fields: device,driver,port,dpiX,dpiY,widthPx,heightPx";
    return std::nullopt;
  }
  // A device name may be empty (the DEVNAMES block then names none); a driver is needed.
  if (fields[1].empty() || !GoodName(fields[0]) || !GoodName(fields[1]) || !GoodName(fields[2])) {
    why = "bad device, driver or port name in \"" + std::string(entry) + "\"";
    return std::nullopt;
  }
  auto dpiX = InRange(fields[3], 1, kMaxPrinterDpi), dpiY = InRange(fields[4], 1, kMaxPrinterDpi);
  auto width = InRange(fields[5], 1, kMaxPagePixels),
       height = InRange(fields[6], 1, kMaxPagePixels);
  if (!dpiX || !dpiY || !width || !height || int64_t{*width} * *height > kMaxPageArea) {
    why = "resolutions must be 1 to 4800 dpi and sizes 1 to 32767 pixels, 2^28 in all, in \"" +
          std::string(entry) + "\"";
    return std::nullopt;
  }
  return Printer{std::string(fields[0]),
                 std::string(fields[1]),
                 std::string(fields[2]),
                 *dpiX,
                 *dpiY,
                 *width,
                 *height};
}

std::optional<std::vector<Printer>> ParsePrinters(std::string_view text, std::string& why) {
  std::vector<Printer> printers;
  std::set<std::string> names;
  for (std::string_view entry : Split(text, ';')) {
    if (entry.empty()) continue;
    auto printer = ParsePrinter(entry, why);
    if (!printer) return std::nullopt;
    if (!names.insert(printer->device).second) {
      why = "device name \"" + printer->device + "\" given twice";
      return std::nullopt;
    }
    printers.push_back(*printer);
  }
  return printers;
}

// `ok` with optional printer=N, from=A,to=B and error=CODE settings.
std::optional<DialogAnswer> ParseOk(std::string_view settings) {
  DialogAnswer answer;
  bool errorSeen = false;
  if (settings.empty()) return std::nullopt;
  for (std::string_view setting : Split(settings, ',')) {
    size_t equals = setting.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    std::string_view key = setting.substr(0, equals), value = setting.substr(equals + 1);
    if (key == "printer" && !answer.printer) {
      answer.printer = InRange(value, 0, 0x7FFFFFFF);
      if (!answer.printer) return std::nullopt;
    } else if ((key == "from" && !answer.from) || (key == "to" && !answer.to)) {
      auto page = InRange(value, 0, 0xFFFF);
      if (!page) return std::nullopt;
      (key == "from" ? answer.from : answer.to) = static_cast<uint16_t>(*page);
    } else if (key == "error" && !errorSeen) {
      auto code = Number(value, true);
      if (!code || *code > 0xFFFFFFFF) return std::nullopt;
      answer.error = static_cast<DWORD>(*code);
      errorSeen = true;
    } else {
      return std::nullopt;
    }
  }
  if (answer.from.has_value() != answer.to.has_value()) return std::nullopt;
  return answer;
}

std::optional<DialogAnswer> ParseAnswer(std::string_view text) {
  if (text == "ok") return DialogAnswer{};
  if (text == "cancel") return DialogAnswer{DialogAnswer::Kind::Cancel, {}, {}, {}, 0};
  if (text.substr(0, 3) == "ok:") return ParseOk(text.substr(3));
  if (text.substr(0, 5) == "fail:") {
    auto code = Number(text.substr(5), true);
    if (!code || *code > 0xFFFFFFFF) return std::nullopt;
    return DialogAnswer{DialogAnswer::Kind::Fail, {}, {}, {}, static_cast<DWORD>(*code)};
  }
  return std::nullopt;
}

std::optional<std::vector<DialogAnswer>> ParseDialog(std::string_view text, std::string& why) {
  std::vector<DialogAnswer> answers;
  for (std::string_view entry : Split(text, ';')) {
    if (entry.empty()) continue;
    auto answer = ParseAnswer(entry);
    if (!answer) {
      why = "bad answer \"" + std::string(entry) + "\"";
      return std::nullopt;
    }
    answers.push_back(*answer);
  }
  return answers;
}

std::optional<std::vector<FailRule>> ParseFailures(std::string_view text, std::string& why) {
  std::vector<FailRule> rules;
  for (std::string_view entry : Split(text, ',')) {
    if (entry.empty()) continue;
    size_t colon = entry.find(':');
    std::string_view function = entry.substr(0, colon);
    std::string_view when =
        colon == std::string_view::npos ? std::string_view() : entry.substr(colon + 1);
    std::optional<int32_t> nth =
        when == "*" ? std::optional<int32_t>(0) : InRange(when, 1, 0x7FFFFFFF);
    if (colon == std::string_view::npos || !IsInjectable(function) || !nth) {
      why = "bad rule \"" + std::string(entry) + "\" (Function:N or Function:*)";
      return std::nullopt;
    }
    rules.push_back({std::string(function), *nth});
  }
  return rules;
}

}  // namespace

Config DefaultConfig() {
  Config config;
  config.printers.push_back(
      Printer{"Tarnwick Virtual Printer", "tarnwick-virtual", "FILE:", 600, 600, 4960, 7016});
  config.defaultPrinter = 0;
  return config;
}

EnvironmentReading ReadEnvironment(const std::function<const char*(const char* name)>& lookup) {
  EnvironmentReading reading{DefaultConfig(), {}};
  Config& config = reading.config;
  auto complain = [&](const char* variable, const std::string& why) {
    reading.problems.push_back(std::string("ignoring ") + variable + ": " + why);
  };
  std::string why;

  if (const char* text = lookup("TARNWICK_STANDIN_PRINTERS")) {
    if (auto printers = ParsePrinters(text, why)) {
      config.printers = *printers;
    } else {
      complain("TARNWICK_STANDIN_PRINTERS", why);
    }
  }
  config.defaultPrinter = config.printers.empty() ? std::nullopt : std::optional<int32_t>(0);
  if (const char* text = lookup("TARNWICK_STANDIN_DEFAULT")) {
    auto index = InRange(text, 0, static_cast<int64_t>(config.printers.size()) - 1);
    if (std::string_view(text) == "none") {
      config.defaultPrinter.reset();
    } else if (index) {
      config.defaultPrinter = *index;
    } else {
      complain("TARNWICK_STANDIN_DEFAULT", "not \"none\" or the index of one of the printers");
    }
  }
  if (const char* text = lookup("TARNWICK_STANDIN_OUTPUT")) {
    if (*text != '\0') {
      config.outputDirectory = text;
    } else {
      complain("TARNWICK_STANDIN_OUTPUT", "empty directory name");
    }
  }
  if (const char* text = lookup("TARNWICK_STANDIN_DIALOG")) {
    if (auto answers = ParseDialog(text, why)) {
      config.dialog = *answers;
    } else {
      complain("TARNWICK_STANDIN_DIALOG", why);
    }
  }
  if (const char* text = lookup("TARNWICK_STANDIN_FAIL")) {
    if (auto rules = ParseFailures(text, why)) {
      config.failures = *rules;
    } else {
      complain("TARNWICK_STANDIN_FAIL", why);
    }
  }
  if (const char* text = lookup("TARNWICK_STANDIN_TRACE")) config.traceFile = text;
  if (const char* text = lookup("TARNWICK_STANDIN_REPORT")) config.reportFile = text;
  return reading;
}

Config FromEnvironment() {
  EnvironmentReading reading = ReadEnvironment([](const char* name) { return std::getenv(name); });
  for (const std::string& problem : reading.problems) {
    std::fprintf(stderr, "tarnwick stand-in: %s\n", problem.c_str());
  }
  return reading.config;
}

}  // namespace tarnwick::standin
