// PNG files of the stand-in's finished pages: the writer used by EndPage and
// a small reader for tests.
//
// Pages are 8-bit RGB, not interlaced, with the resolution in a pHYs chunk
// (pixels per metre) and the document name as the "Title" text: a tEXt chunk
// when the name is all ISO 8859-1, else an iTXt chunk in UTF-8. The reader
// takes exactly that kind of image (any filter types) and checks every CRC.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/standin/standin.h"

namespace tarnwick::standin {

// Pixels per metre for a resolution in dots per inch, rounded.
uint32_t PixelsPerMetre(int32_t dpi);

// Writes `page` (top-down blue-green-red rows) as an RGB PNG. False, with
// the reason in `error`, when the file cannot be written.
bool WritePagePng(const std::string& path, const Raster& page, int32_t dpiX, int32_t dpiY,
                  std::u16string_view title, std::string* error);

struct PngText {
  std::string keyword;
  std::string text;            // UTF-8
  bool international = false;  // from iTXt
};

struct PngImage {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> rgb;  // top-down rows, red, green, blue
  bool hasPhys = false;
  uint32_t ppmX = 0, ppmY = 0;
  uint8_t physUnit = 0;  // 1: metre
  std::vector<PngText> texts;
  const uint8_t* Pixel(int32_t x, int32_t y) const {
    return rgb.data() +
           (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3;
  }
  // The text of the first chunk with this keyword, or nullopt.
  std::optional<std::string> Text(std::string_view keyword) const;
};

// Null for anything but a well-formed 8-bit RGB PNG.
std::optional<PngImage> DecodePng(const std::vector<uint8_t>& bytes);
std::optional<PngImage> ReadPng(const std::string& path);

}  // namespace tarnwick::standin
