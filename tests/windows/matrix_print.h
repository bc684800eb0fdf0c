// The print of the printer matrix: the same calls on every printer, laid out
// from the printable area the library reports, so that each printer's page
// can be compared with the stand-in's page for a printer of the same
// printable size and resolution.
//
// Page 1: images at magnify 0, 1, 3, 5 and 37, three of them in three bands,
// and images that cross the printable area's right edge, its bottom edge and
// its bottom-right corner, cut inside a source pixel. Page 2: placements at
// the edges of 32-bit coordinates (left edge at -2^30 with 2^30 + 500 pixels
// of width, a width of 10^9 from 500 pixels before the right edge, the top
// edge at -2^30), of which only the last few hundred pixels are on the page.
#pragma once

#include <string>
#include <vector>

#include "tests/windows/print_job.h"

namespace tarnwick::host {

// The images of each page for a printable area of width x height pixels.
std::vector<std::vector<PlacedImage>> MatrixPages(int width, int height);

// Reads the four metrics, prints MatrixPages as document `docName` and checks
// every result. Reports the metrics as "info page W x H" and
// "info resolution X x Y".
void RunMatrixPrint(const NativeMethods& native, testing::FakeJni& jni, Report& report,
                    const std::string& docName);

}  // namespace tarnwick::host
