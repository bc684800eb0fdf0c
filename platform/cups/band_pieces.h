// The pieces of a finished band as images on the page: where each piece's
// pixels start in the band and the device pixels it covers. The shared code
// cut the band to the printable area; a piece that would read beyond the
// band or draw beyond the page is left out all the same.
#pragma once

#include <cstdint>

#include "platform/cups/pdf_writer.h"
#include "platform/print_backend.h"

namespace tarnwick::cups {

struct PieceImage {
  const uint8_t* top;  // the piece's first pixel in the band
  ptrdiff_t rowStep;
  int32_t width, height;  // band pixels
  DeviceRect at;          // device pixels of the printable area
};

// Calls draw(const PieceImage&) for each piece in the band's order. The band
// holds bandWidth x bandRows pixels; the printable area is pageWidth x
// pageHeight.
template <typename Draw>
void ForEachPiece(const FinishedBand& band, int32_t bandWidth, int32_t bandRows, int32_t pageWidth,
                  int32_t pageHeight, Draw&& draw) {
  if (band.width > bandWidth || band.rows > bandRows) return;
  for (int i = 0; i < band.pieceCount; ++i) {
    const BandPiece& p = band.pieces[i];
    if (p.srcX < 0 || p.srcY < 0 || p.srcWidth < 1 || p.srcHeight < 1 ||
        int64_t{p.srcX} + p.srcWidth > band.width || int64_t{p.srcY} + p.srcHeight > band.rows ||
        p.dstX < 0 || p.dstY < 0 || p.dstWidth < 1 || p.dstHeight < 1 ||
        int64_t{p.dstX} + p.dstWidth > pageWidth || int64_t{p.dstY} + p.dstHeight > pageHeight) {
      continue;
    }
    draw(PieceImage{band.top + p.srcY * band.rowStep + ptrdiff_t{p.srcX} * 3, band.rowStep,
                    p.srcWidth, p.srcHeight, DeviceRect{p.dstX, p.dstY, p.dstWidth, p.dstHeight}});
  }
}

}  // namespace tarnwick::cups
