// Which document a CUPS job carries: the band PDF, or raster that the library
// writes itself for a printer that takes raster and not PDF (raster_writer.h).
//
// Two sources decide. The queue's PPD (which CUPS makes from the printer's
// attributes for a driverless queue) tells whether CUPS hands a format to
// the printer without a filter: a `*cupsFilter2` line "F F cost -". The
// printer's own attributes, asked at the queue's device URI, tell what it
// takes: document-format-supported, the resolutions of
// pwg-raster-document-resolution-supported or the RS values of urf-supported,
// and the 8-bit colour types (srgb_8, sgray_8; URF SRGB24, W8). The server's
// attributes of the queue tell neither: CUPS lists there every format that
// its filters convert and the raster it would make itself.
//
// The band PDF stays for a printer that takes PDF, for a queue whose PPD
// has a driver of its own (a `*cupsFilter` line, or a `*cupsFilter2` line
// with a program), for a queue without a PPD or without a raster format
// handed on unfiltered; and, with the reason told once on stderr, for a
// raster printer whose attributes cannot be read, are missing or do not fit
// the page: no resolution equal to the queue's (the metrics' own), no 8-bit
// colour type, a URF resolution that differs across and along the feed. PWG
// raster where the printer takes both.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/cups/raster_writer.h"

typedef struct _http_s http_t;
typedef struct _ipp_s ipp_t;

namespace tarnwick::cups {

// What a queue's PPD says of the formats CUPS hands its printer.
struct QueueFormats {
  bool answered = false;  // the server answered (a queue without a PPD too)
  bool hasPpd = false;
  bool ownDriver = false;  // a filter of the PPD's own runs
  bool pdf = false;        // the printer takes PDF (after CUPS' PDF pass)
  bool pwg = false;        // image/pwg-raster, handed to the printer unfiltered
  bool urf = false;        // image/urf, the same
};

QueueFormats ParsePpdFormats(std::string_view ppd);

// The queue's PPD from the server (a queue without one gives hasPpd false,
// a server that does not answer within the connection's timeout answered
// false).
QueueFormats ReadQueueFormats(http_t* http, const std::string& queue);

// What the printer itself says of the raster it takes.
struct PrinterRaster {
  bool read = false;                                        // it answered
  std::vector<std::string> formats;                         // document-format-supported
  std::vector<std::pair<int32_t, int32_t>> pwgResolutions;  // across x along, dpi
  std::vector<std::string> pwgTypes;                        // pwg-raster-document-type-supported
  std::vector<std::string> urf;                             // urf-supported
};

// From a Get-Printer-Attributes answer (null: not read).
PrinterRaster RasterAttributesOf(ipp_t* answer);

// Asked at an ipp: or ipps: device URI, on a connection of its own that
// gives up after `seconds`; any other URI, or no answer, gives read false.
PrinterRaster ReadPrinterRaster(const std::string& deviceUri, int32_t seconds);

enum class DocumentKind { Pdf, Pwg, Urf };

struct DocumentChoice {
  DocumentKind kind = DocumentKind::Pdf;
  RasterColours colours;
  std::string reason;  // why a raster printer gets PDF; empty otherwise
};

// The document for the queue's pages, at their resolution across and along
// the feed (the queue's own, portrait).
DocumentChoice ChooseDocument(const QueueFormats& queue, const PrinterRaster& printer, int32_t dpiX,
                              int32_t dpiY);

// Whether the queue's PPD hands a raster format on unfiltered and nothing
// keeps its PDF: only then is the printer asked.
bool MayTakeRaster(const QueueFormats& queue);

const char* MimeType(DocumentKind kind);

// The writer of either document, as the job drives it (PdfWriter's calls).
class DocumentWriter {
 public:
  virtual ~DocumentWriter() = default;
  virtual bool Begin() = 0;
  virtual bool BeginPage(const PdfPageSetup& page) = 0;
  virtual bool DrawImage(const uint8_t* top, ptrdiff_t rowStep, int32_t width, int32_t height,
                         const DeviceRect& at) = 0;
  virtual bool EndPage() = 0;
  virtual bool Finish() = 0;
  virtual int32_t PagesEnded() const = 0;
  virtual bool Failed() const = 0;
};

// Null without memory. The compressor (may be null) is the PDF's.
std::unique_ptr<DocumentWriter> MakeDocumentWriter(const DocumentChoice& choice, ByteSink& sink,
                                                   Compressor* compressor, int level);

}  // namespace tarnwick::cups
