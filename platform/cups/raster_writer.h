// The raster document that a CUPS job carries to a printer that takes raster
// and not PDF: PWG raster (its headers written through libcups' raster API,
// its lines here) or Apple raster (URF, written here), which CUPS hands to
// the printer as it is, so that each device pixel is the one the library
// drew.
//
// Each page is the whole paper at the printer's resolution (its size in
// device pixels rounded down, as the page geometry rounds it), white where
// nothing was drawn; every image is put at its device position, each of its
// samples on the device pixels it covers. A page whose images are all grey
// goes as 8-bit grey (sgray_8, URF W8) when the printer takes grey, any other
// as 8-bit sRGB (srgb_8, URF SRGB24); a printer that takes only grey gets the
// page's luminance. Pages are one-sided.
//
// A later image may cover any row of its page, so a row is final only when
// its page ends: the page's rows are kept until EndPage, then written top to
// bottom. Memory: a window of at most kWindowBytes of the page's rows, in the
// colour type the page will be written in (a page grey so far keeps one byte
// a pixel; its first coloured image widens the rows). A row that the window
// moves past leaves the window as its line's codes where these are much
// smaller (into at most kStoreBytes of memory, then into the file), else as
// its pixels, into an unlinked temporary file (in TMPDIR, else /tmp); EndPage
// writes codes as they are and codes the other rows. White rows are never
// kept; a page that fits the window needs neither. The window, the store and
// the file serve every page of the document. A landscape page is kept as the
// page's own rows, which cross every row of the paper, always as pixels; at
// EndPage it is turned onto the paper a strip of paper rows at a time (a
// quarter of the window's memory), each strip read from every row of the
// page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/cups/pdf_writer.h"

typedef struct _cups_raster_s cups_raster_t;

namespace tarnwick::cups {

enum class RasterFormat { Pwg, Urf };

// What the printer takes of a raster format's 8-bit colour types.
struct RasterColours {
  bool grey = false;    // sgray_8, URF W8
  bool colour = false;  // srgb_8, URF SRGB24
};

// The paper in device pixels, rounded down (as PageGeometry's physical size).
int32_t PaperPixels(int32_t hundredthsOfMm, int32_t dpi);

class RasterWriter {
 public:
  static constexpr size_t kWindowBytes = size_t{32} << 20;
  static constexpr size_t kStoreBytes = size_t{16} << 20;

  // windowBytes, storeBytes: the memory of the page's rows and of their codes
  // (tests make them small).
  RasterWriter(ByteSink& sink, RasterFormat format, RasterColours colours,
               size_t windowBytes = kWindowBytes, size_t storeBytes = kStoreBytes);
  ~RasterWriter();
  RasterWriter(const RasterWriter&) = delete;
  RasterWriter& operator=(const RasterWriter&) = delete;

  // As PdfWriter's: each returns false once anything failed (memory, the
  // temporary file or the sink); the document is then not whole.
  bool Begin();
  bool BeginPage(const PdfPageSetup& page);
  bool DrawImage(const uint8_t* top, ptrdiff_t rowStep, int32_t width, int32_t height,
                 const DeviceRect& at);
  bool EndPage();
  bool Finish();

  int32_t PagesEnded() const { return pagesEnded_; }
  bool Failed() const { return failed_; }

 private:
  class Rows;
  class Lines;
  bool StartPageHeader(bool grey);
  // grey: the samples have no colour (a byte a pixel on a grey page).
  void Paint(const uint8_t* top, ptrdiff_t rowStep, int32_t width, int32_t height, int32_t x0,
             int32_t y0, int32_t w, int32_t h, bool grey);
  bool Put(const void* data, size_t length);

  ByteSink& sink_;
  RasterFormat format_;
  RasterColours colours_;
  size_t windowBytes_, storeBytes_;
  cups_raster_t* pwg_ = nullptr;
  std::unique_ptr<Rows> rows_;
  std::unique_ptr<Lines> lines_;
  PdfPageSetup page_;
  int32_t paperWidth_ = 0, paperHeight_ = 0;  // device pixels
  bool pageOpen_ = false;
  bool failed_ = false;
  int32_t pagesEnded_ = 0;
};

}  // namespace tarnwick::cups
