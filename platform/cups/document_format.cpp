// The choice of a job's document (document_format.h).
#include "platform/cups/document_format.h"

#include "platform/cups/connection.h"

#include <cups/cups.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace tarnwick::cups {
namespace {

// Settles whether a job goes out as PDF, PWG raster or URF, and builds the writer for it.
// ParsePpdFormats reduces a queue's PPD to flags and RasterAttributesOf reduces an IPP answer to
// lists; the two Read functions fetch those inputs over the network. ChooseDocument needs both
// results, since a raster format must be handed on by the queue and also be listed by the printer.
// A failed read leaves a default struct, which leads to PDF, the default kind. The resulting
// DocumentChoice goes to MakeDocumentWriter, which puts the matching writer behind one interface.
constexpr size_t kMaxPpdBytes = size_t{8} << 20;

// Drops a trailing carriage return too, so a PPD with CRLF line ends parses like one with plain
// newlines. The result is a view into the caller's text and must not outlive it.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

// The words between the quotes of `*cupsFilter2: "src dst cost program"`.
std::vector<std::string> QuotedWords(std::string_view value) {
  std::vector<std::string> words;
  const size_t open = value.find('"');
  // Without an opening quote this takes over npos, so the one test below covers either quote
  // missing.
  const size_t close = open == std::string_view::npos ? open : value.find('"', open + 1);
  if (close == std::string_view::npos) return words;
  std::string_view inner = value.substr(open + 1, close - open - 1);
  while (true) {
    // Trimming in each round puts a non-blank character first, so the next blank lies past
    // position 0: no word is empty and the loop always advances.
    inner = Trim(inner);
    if (inner.empty()) break;
    const size_t space = inner.find_first_of(" \t");
    words.emplace_back(inner.substr(0, space));
    if (space == std::string_view::npos) break;
    inner.remove_prefix(space);
  }
  return words;
}

}  // namespace

QueueFormats ParsePpdFormats(std::string_view ppd) {
  QueueFormats formats;
  formats.hasPpd = StartsWith(ppd, "*PPD-Adobe:");
  if (!formats.hasPpd) return formats;
  size_t at = 0;
  while (at < ppd.size()) {
    size_t end = ppd.find('\n', at);
    if (end == std::string_view::npos) end = ppd.size();
    const std::string_view line = Trim(ppd.substr(at, end - at));
    // After a last line without a newline this is one past the size, which ends the loop.
    at = end + 1;
    // The colon belongs to the prefix; without it this test would also catch the *cupsFilter2
    // lines.
    if (StartsWith(line, "*cupsFilter:")) {
      formats.ownDriver = true;
    } else if (StartsWith(line, "*cupsFilter2:")) {
      const std::vector<std::string> w = QuotedWords(line);
      // Any count but four is taken for a driver as well, so a line of another shape keeps the
      // queue on PDF. "image/urf image/urf 0 -" passes and sets urf below; a program name in place
      // of the dash sets ownDriver.
      if (w.size() != 4 || w[3] != "-") {
        formats.ownDriver = true;
        continue;
      }
      if (w[1] == "application/pdf") formats.pdf = true;
      // Handed on unfiltered only when it arrives as it leaves.
      if (w[0] == w[1] && w[1] == "image/pwg-raster") formats.pwg = true;
      if (w[0] == w[1] && w[1] == "image/urf") formats.urf = true;
    }
  }
  return formats;
}

QueueFormats ReadQueueFormats(http_t* http, const std::string& queue) {
  QueueFormats none;
  if (http == nullptr) return none;
  const std::string resource = "/printers/" + queue + ".ppd";
  httpClearFields(http);
  if (httpGet(http, resource.c_str()) != 0) return none;
  http_status_t status;
  while ((status = httpUpdate(http)) == HTTP_STATUS_CONTINUE) {
  }
  if (status == HTTP_STATUS_ERROR) return none;
  if (status != HTTP_STATUS_OK) {
    // Drains the reply's body so that the connection can carry another request. A status such as
    // 404 still counts as an answer, with hasPpd false.
    httpFlush(http);
    none.answered = true;
    return none;
  }
  std::string text;
  char buffer[16384];
  ssize_t n;
  while ((n = httpRead2(http, buffer, sizeof buffer)) > 0) {
    // Tested before appending, so the text never exceeds the cap: exactly 8 << 20 = 8388608 bytes
    // pass, one more gives answered false.
    if (text.size() + static_cast<size_t>(n) > kMaxPpdBytes) {
      httpFlush(http);
      return none;
    }
    text.append(buffer, static_cast<size_t>(n));
  }
  // A transfer that broke off is dropped whole, since a truncated PPD could lack the very line
  // that sets ownDriver.
  if (n < 0) return none;
  QueueFormats formats = ParsePpdFormats(text);
  formats.answered = true;
  return formats;
}

PrinterRaster RasterAttributesOf(ipp_t* answer) {
  PrinterRaster printer;
  if (answer == nullptr) return printer;
  // Says only that there was an answer; attributes absent from it leave their lists empty, which
  // ChooseDocument treats as not listed.
  printer.read = true;
  auto strings = [answer](const char* name, ipp_tag_t tag, std::vector<std::string>& into) {
    // The first of the name: a printer may list an attribute twice.
    ipp_attribute_t* a = ippFindAttribute(answer, name, tag);
    for (int i = 0; a != nullptr && i < ippGetCount(a); ++i)
      if (const char* text = ippGetString(a, i, nullptr)) into.emplace_back(text);
  };
  strings("document-format-supported", IPP_TAG_MIMETYPE, printer.formats);
  strings("pwg-raster-document-type-supported", IPP_TAG_KEYWORD, printer.pwgTypes);
  strings("urf-supported", IPP_TAG_KEYWORD, printer.urf);
  ipp_attribute_t* r =
      ippFindAttribute(answer, "pwg-raster-document-resolution-supported", IPP_TAG_RESOLUTION);
  for (int i = 0; r != nullptr && i < ippGetCount(r); ++i) {
    int y = 0;
    ipp_res_t units = IPP_RES_PER_INCH;
    const int x = ippGetResolution(r, i, &y, &units);
    // Resolutions per centimetre are dropped, not converted.
    if (units == IPP_RES_PER_INCH && x > 0 && y > 0) printer.pwgResolutions.emplace_back(x, y);
  }
  return printer;
}

PrinterRaster ReadPrinterRaster(const std::string& deviceUri, int32_t seconds) {
  char scheme[32], user[256], host[256], resource[1024];
  int port = 0;
  if (httpSeparateURI(HTTP_URI_CODING_ALL, deviceUri.c_str(), scheme, sizeof scheme, user,
                      sizeof user, host, sizeof host, &port, resource,
                      sizeof resource) < HTTP_URI_STATUS_OK)
    return {};
  const bool secure = std::strcmp(scheme, "ipps") == 0;
  if (!secure && std::strcmp(scheme, "ipp") != 0) return {};
  http_t* http = ConnectWithin(
      host, port, secure ? HTTP_ENCRYPTION_ALWAYS : HTTP_ENCRYPTION_IF_REQUESTED, seconds);
  if (http == nullptr) return {};
  ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, deviceUri.c_str());
  // These must cover the names RasterAttributesOf looks up; one left out here may be missing from
  // the answer.
  static const char* const kAttributes[] = {"document-format-supported",
                                            "pwg-raster-document-resolution-supported",
                                            "pwg-raster-document-type-supported", "urf-supported"};
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                static_cast<int>(sizeof kAttributes / sizeof kAttributes[0]), nullptr, kAttributes);
  // cupsDoRequest frees the request itself, so only the answer is deleted below.
  ipp_t* answer = cupsDoRequest(http, request, resource[0] != 0 ? resource : "/");
  PrinterRaster printer;
  if (answer != nullptr && ippGetStatusCode(answer) < IPP_STATUS_REDIRECTION_OTHER_SITE)
    printer = RasterAttributesOf(answer);
  // Possible only now: RasterAttributesOf has copied the strings out of the answer.
  ippDelete(answer);
  httpClose(http);
  return printer;
}

bool MayTakeRaster(const QueueFormats& queue) {
  // False for a default QueueFormats, so a queue whose PPD could not be read stays on PDF.
  return queue.hasPpd && !queue.ownDriver && !queue.pdf && (queue.pwg || queue.urf);
}

namespace {

bool Has(const std::vector<std::string>& list, const std::string& value) {
  for (const std::string& s : list)
    if (s == value) return true;
  return false;
}

// urf-supported's "RS300-600": the resolutions, one for both axes.
std::vector<int32_t> UrfResolutions(const std::vector<std::string>& urf) {
  std::vector<int32_t> dpis;
  for (const std::string& s : urf) {
    if (!StartsWith(s, "RS")) continue;
    size_t at = 2;
    while (at < s.size()) {
      char* end = nullptr;
      // For "RS300-600" this reads 300 and stops at the dash; the dash is then skipped, as strtol
      // would otherwise take it for a sign and return -600, which the test for a positive value
      // drops.
      const long dpi = std::strtol(s.c_str() + at, &end, 10);
      if (end == s.c_str() + at) break;
      if (dpi > 0) dpis.push_back(static_cast<int32_t>(dpi));
      at = static_cast<size_t>(end - s.c_str());
      if (at < s.size() && s[at] == '-') ++at;
    }
  }
  return dpis;
}

}  // namespace

DocumentChoice ChooseDocument(const QueueFormats& queue, const PrinterRaster& printer, int32_t dpiX,
                              int32_t dpiY) {
  DocumentChoice choice;
  if (!MayTakeRaster(queue)) return choice;
  if (!printer.read) {
    choice.reason = "the printer's own attributes could not be read at its device URI";
    return choice;
  }
  // No reason is set here, because PDF is what this printer takes and there is nothing to report.
  if (Has(printer.formats, CUPS_FORMAT_PDF)) return choice;
  const std::string dpi = std::to_string(dpiX) + "x" + std::to_string(dpiY) + " dpi";
  std::string why;
  if (queue.pwg && Has(printer.formats, "image/pwg-raster")) {
    bool listed = false;
    // Both axes must match one entry: 600x1200 is not met by 600x600 and 1200x1200 together.
    for (const auto& [x, y] : printer.pwgResolutions) listed = listed || (x == dpiX && y == dpiY);
    const RasterColours colours{Has(printer.pwgTypes, "sgray_8"), Has(printer.pwgTypes, "srgb_8")};
    if (!listed) {
      why = "its PWG raster resolutions do not hold the queue's " + dpi;
    } else if (!colours.grey && !colours.colour) {
      why = "it lists neither sgray_8 nor srgb_8 PWG raster";
    } else {
      choice.kind = DocumentKind::Pwg;
      choice.colours = colours;
    }
  }
  // Still Pdf means PWG raster was not possible; URF gets its turn, and why keeps the PWG
  // objection in case URF fails too.
  if (choice.kind == DocumentKind::Pdf && queue.urf && Has(printer.formats, "image/urf")) {
    bool listed = false;
    // One value has to equal both axes, so a queue at 600x1200 dpi never matches.
    for (int32_t r : UrfResolutions(printer.urf)) listed = listed || (r == dpiX && r == dpiY);
    const RasterColours colours{Has(printer.urf, "W8"), Has(printer.urf, "SRGB24")};
    if (!listed) {
      why += (why.empty() ? "" : "; ") +
             std::string("its URF resolutions do not hold the queue's ") + dpi;
    } else if (!colours.grey && !colours.colour) {
      why += (why.empty() ? "" : "; ") + std::string("it lists neither W8 nor SRGB24 URF");
    } else {
      choice.kind = DocumentKind::Urf;
      choice.colours = colours;
    }
  }
  if (choice.kind == DocumentKind::Pdf) {
    // An empty why means neither format was both handed on by the queue and listed by the printer,
    // for example a queue with only URF and a printer with only PWG raster.
    choice.reason = why.empty() ? "the printer does not list the raster its queue hands on" : why;
    return choice;
  }
  return choice;
}

const char* MimeType(DocumentKind kind) {
  switch (kind) {
    case DocumentKind::Pwg: return "image/pwg-raster";
    case DocumentKind::Urf: return "image/urf";
    case DocumentKind::Pdf: break;
  }
  // Reached for Pdf, and for any value outside the enum.
  return CUPS_FORMAT_PDF;
}

namespace {

// Forwards each virtual call to a Writer held by value, which therefore needs only member
// functions of these names and no common base class.
template <typename Writer>
class WriterOf final : public DocumentWriter {
 public:
  // The sink arrives as an lvalue and is forwarded as one, so the writer's constructor receives
  // the caller's own object, not a copy.
  template <typename... Args>
  explicit WriterOf(Args&&... args) : writer_(std::forward<Args>(args)...) {}
  bool Begin() override { return writer_.Begin(); }
  bool BeginPage(const PdfPageSetup& page) override { return writer_.BeginPage(page); }
  bool DrawImage(const uint8_t* top, ptrdiff_t rowStep, int32_t width, int32_t height,
                 const DeviceRect& at) override {
    return writer_.DrawImage(top, rowStep, width, height, at);
  }
  bool EndPage() override { return writer_.EndPage(); }
  bool Finish() override { return writer_.Finish(); }
  int32_t PagesEnded() const override { return writer_.PagesEnded(); }
  bool Failed() const override { return writer_.Failed(); }

 private:
  Writer writer_;
};

}  // namespace

// The nothrow form of new turns a failed allocation into a null pointer, which the caller must
// check. The compressor and level reach only the PDF writer; the raster kinds take the choice's
// colours instead.
std::unique_ptr<DocumentWriter> MakeDocumentWriter(const DocumentChoice& choice, ByteSink& sink,
                                                   Compressor* compressor, int level) {
  switch (choice.kind) {
    case DocumentKind::Pwg:
      return std::unique_ptr<DocumentWriter>(
          new (std::nothrow) WriterOf<RasterWriter>(sink, RasterFormat::Pwg, choice.colours));
    case DocumentKind::Urf:
      return std::unique_ptr<DocumentWriter>(
          new (std::nothrow) WriterOf<RasterWriter>(sink, RasterFormat::Urf, choice.colours));
    case DocumentKind::Pdf: break;
  }
  return std::unique_ptr<DocumentWriter>(new (std::nothrow)
                                             WriterOf<PdfWriter>(sink, compressor, level));
}

}  // namespace tarnwick::cups
