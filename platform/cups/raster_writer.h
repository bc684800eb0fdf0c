// The raster document that a CUPS job carries to a printer that takes raster
// and not PDF: PWG raster (written through libcups' raster API) or Apple
// raster (URF, written here), which CUPS hands to the printer as it is, so
// that each device pixel is the one the library drew.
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
// bottom. Memory: a window of at most kWindowBytes of the page's rows; rows
// outside it wait in an unlinked temporary file (in TMPDIR, else /tmp), and a
// page that fits the window needs no file. A landscape page is kept as the
// page's own rows, which cross every row of the paper; at EndPage it is
// turned onto the paper a strip of paper rows at a time (a quarter of the
// window's memory), each strip read from every row of the page.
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

  // windowBytes: the memory of the page's rows (tests make it small).
  RasterWriter(ByteSink& sink, RasterFormat format, RasterColours colours,
               size_t windowBytes = kWindowBytes);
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
  // One row of the page, in the page's colour type.
  bool PutRow(const uint8_t* row);
  bool FlushRepeats();
  bool StartPageHeader(bool grey);
  // One row of the paper, 3 bytes a pixel, in the page's colour type.
  void PutPaperRow(const uint8_t* rgb, bool grey);
  // The paper's rows of a turned page, from the page's columns.
  void PutTurnedRows(bool grey);
  void Paint(const uint8_t* top, ptrdiff_t rowStep, int32_t width, int32_t height, int32_t x0,
             int32_t y0, int32_t w, int32_t h);
  bool Put(const void* data, size_t length);

  ByteSink& sink_;
  RasterFormat format_;
  RasterColours colours_;
  size_t windowBytes_;
  cups_raster_t* pwg_ = nullptr;
  std::unique_ptr<Rows> rows_;
  PdfPageSetup page_;
  int32_t paperWidth_ = 0, paperHeight_ = 0;  // device pixels
  bool pageOpen_ = false;
  bool pageGrey_ = true;       // every image of the open page is grey
  int channels_ = 3;           // of the page being written
  std::vector<uint8_t> out_;   // a row in the page's colour type
  std::vector<uint8_t> last_;  // URF: the row that repeats
  int32_t repeats_ = 0;        // URF: rows equal to last_ not yet written
  std::string encoded_;        // URF: the encoded row
  bool failed_ = false;
  int32_t pagesEnded_ = 0;
};

}  // namespace tarnwick::cups
