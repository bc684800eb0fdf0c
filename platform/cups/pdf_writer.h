// The PDF document that a CUPS job carries: a writer of our own that puts
// each object into the output as soon as it is complete, so that a page never
// holds its images.
//
// Each image drawn on a page becomes one image XObject (DeviceRGB, or
// DeviceGray when none of its pixels has colour; 8 bits a sample,
// FlateDecode, no interpolation) at the size it was handed, drawn by
// one `cm` at its device position and size; the page is exactly the paper's
// size, which CUPS gives in hundredths of a millimetre, written to 1/10000
// point, portrait as the paper lies. A page's user space is the PDF's own
// (points, origin at the paper's bottom-left corner); a device pixel (x, y) of
// the printable area lies at ((offsetX + x) * 72 / dpiX, height - (offsetY +
// y) * 72 / dpiY) points, or, on a page turned a quarter anticlockwise (its
// top on the paper's left edge, its left on the paper's bottom edge), at
// ((offsetY + y) * 72 / dpiY, (offsetX + x) * 72 / dpiX) points. So the PDF
// already holds the page as the paper shows it, and no filter has to choose
// which way to turn it.
// There is no transparency group, no font and no clip: filters that turn the
// PDF into PostScript keep each image as it is.
//
// The images are compressed by a Compressor's threads (each image its own
// job) and written in the order they were drawn; the page's content stream,
// the page object, and at Finish the page tree, the catalogue, the
// cross-reference table and the trailer come last. Object offsets are the
// bytes written before them. Memory: the open page's list of images (a few
// bytes each) and at most `threads + 1` images waiting for or in compression.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/cups/compressor.h"

namespace tarnwick::cups {

// Where the document's bytes go, in order; false when they could not go.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual bool Write(const char* data, size_t length) = 0;
};

// A page as it lies on the paper: the paper's own size in hundredths of a
// millimetre (width across the feed, height along it), the resolution, where
// the printable area starts, in device pixels of the page, and whether the
// page is turned a quarter anticlockwise on the paper (landscape).
struct PdfPageSetup {
  int32_t paperWidth = 0;
  int32_t paperHeight = 0;
  int32_t dpiX = 300;
  int32_t dpiY = 300;
  int32_t offsetX = 0;
  int32_t offsetY = 0;
  bool turned = false;
};

// Device pixels of the printable area.
struct DeviceRect {
  int32_t x, y, width, height;
};

// Whether no pixel of these rows of blue, green, red bytes has colour (each
// pixel's three bytes equal): such samples go as grey, in the PDF and in raster.
bool AllGrey(const uint8_t* top, ptrdiff_t rowStep, int32_t width, int32_t height);

// Numbers as the writer puts them in the PDF: ten-thousandths of a point,
// rounded to the nearest, then written with no more decimals than they need.
int64_t PointsOfHundredths(int64_t hundredthsOfMm);   // in 1/10000 pt
int64_t PointsOfPixels(int64_t pixels, int32_t dpi);  // in 1/10000 pt
std::string PdfNumber(int64_t tenThousandths);        // "594.9921", "-0.5", "12"
std::string PlacementMatrix(const PdfPageSetup& page,
                            const DeviceRect& at);  // "a 0 0 d e f",
                                                    // turned "0 b c 0 e f"

class PdfWriter {
 public:
  // compressor: its threads compress the images; null compresses them on
  // the calling thread at `level` (zlib's, 1 fastest to 9).
  PdfWriter(ByteSink& sink, Compressor* compressor, int level);
  ~PdfWriter();
  PdfWriter(const PdfWriter&) = delete;
  PdfWriter& operator=(const PdfWriter&) = delete;

  // Writes the header; then pages. Each returns false once anything failed
  // (memory, compression or the sink); the document is then not whole.
  bool Begin();
  bool BeginPage(const PdfPageSetup& page);
  // Rows of blue, green, red bytes, the top one first (rowStep may be
  // negative), drawn at `at`: an image of width x height samples.
  bool DrawImage(const uint8_t* top, ptrdiff_t rowStep, int32_t width, int32_t height,
                 const DeviceRect& at);
  bool EndPage();
  // The page tree, catalogue, cross references and trailer. A page begun and
  // not ended is left out (its images stay in the file, unreferenced).
  bool Finish();

  int32_t PagesEnded() const { return pagesEnded_; }
  uint64_t Offset() const { return written_ + buffered_.size(); }
  bool Failed() const { return failed_; }

 private:
  struct Image;

  int32_t NewObject();
  void StartObject(int32_t number);
  void Put(const char* data, size_t length);
  void Put(const std::string& text) { Put(text.data(), text.size()); }
  bool Flush();
  // Writes the images whose compression ended, in order: all of them when
  // `all`, else only as many as keep at most the compressor's threads + 1
  // outstanding, waiting for the oldest while there are more.
  void Drain(bool all);
  void WriteImage(Image& image);

  ByteSink& sink_;
  int level_;
  Compressor* workers_;
  std::deque<std::unique_ptr<Image>> queued_;  // drawn, in order, not yet written
  std::vector<uint64_t> offsets_;              // by object number; [0] unused
  std::vector<int32_t> pages_;                 // the page objects, in order
  std::string buffered_;
  uint64_t written_ = 0;
  bool failed_ = false;
  bool pageOpen_ = false;
  PdfPageSetup page_;
  std::string content_;    // the open page's content stream
  std::string resources_;  // its XObject names
  int32_t pagesEnded_ = 0;
};

}  // namespace tarnwick::cups
