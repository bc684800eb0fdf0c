// A small PNG reader for tests of the stand-in's pages: 8-bit RGB, not
// interlaced, every filter type, every CRC checked, text chunks decoded.
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "tests/standin/png.h"

namespace tarnwick::standin {
namespace {

// Images beyond this would not be pages of ours; refusing them keeps a
// damaged length field from asking for gigabytes.
constexpr uint64_t kMaxPixels = uint64_t{1} << 28;

// Each byte is widened before its shift, as a promoted int would overflow for bytes of 0x80 and
// up. 00 00 01 2C gives 300.
uint32_t BigEndian(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// Bytes from 0x80 up take two UTF-8 bytes: 0xE9 becomes 0xC3 0xA9.
std::string Latin1ToUtf8(const uint8_t* p, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    if (p[i] < 0x80) {
      out += static_cast<char>(p[i]);
    } else {
      out += static_cast<char>(0xC0 | (p[i] >> 6));
      out += static_cast<char>(0x80 | (p[i] & 0x3F));
    }
  }
  return out;
}

// The first zero byte ends the keyword, so data without one is refused, empty data included. The
// text itself runs to the chunk's end with no terminator.
std::optional<PngText> ParseText(const uint8_t* data, size_t size, bool international) {
  const uint8_t* end = data + size;
  const uint8_t* zero = static_cast<const uint8_t*>(std::memchr(data, 0, size));
  if (zero == nullptr) return std::nullopt;
  PngText text{std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(zero - data)),
               {},
               international};
  const uint8_t* p = zero + 1;
  if (!international) {
    text.text = Latin1ToUtf8(p, static_cast<size_t>(end - p));
    return text;
  }
  if (end - p < 2 || p[0] != 0) return std::nullopt;  // compressed iTXt is not ours
  p += 2;
  for (int skip = 0; skip < 2; ++skip) {  // language tag, translated keyword
    const uint8_t* z = static_cast<const uint8_t*>(std::memchr(p, 0, static_cast<size_t>(end - p)));
    if (z == nullptr) return std::nullopt;
    p = z + 1;
  }
  text.text.assign(reinterpret_cast<const char*>(p), static_cast<size_t>(end - p));
  return text;
}

// Picks the neighbour nearest to a + b - c. Ties must go to a, then b, as PNG encoders assume the
// same order. With a=10, b=20, c=15 the estimate is 15, so c wins.
int Paeth(int a, int b, int c) {
  int p = a + b - c;
  int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// `raw` must hold a filter byte plus rowBytes for every row. Predictions read bytes already
// restored in image.rgb, hence the order from top to bottom and left to right.
bool Unfilter(const std::vector<uint8_t>& raw, PngImage& image) {
  size_t rowBytes = static_cast<size_t>(image.width) * 3;
  image.rgb.assign(rowBytes * static_cast<size_t>(image.height), 0);
  for (int32_t y = 0; y < image.height; ++y) {
    const uint8_t* in = raw.data() + static_cast<size_t>(y) * (rowBytes + 1);
    uint8_t* out = image.rgb.data() + static_cast<size_t>(y) * rowBytes;
    const uint8_t* up = y > 0 ? out - rowBytes : nullptr;
    uint8_t filter = in[0];
    if (filter > 4) return false;
    for (size_t i = 0; i < rowBytes; ++i) {
      // Left (a), above (b) and above left (c) are the same colour channel, one 3-byte pixel away;
      // outside the image they count as 0.
      int a = i >= 3 ? out[i - 3] : 0, b = up ? up[i] : 0, c = (up && i >= 3) ? up[i - 3] : 0;
      int predictor = filter == 0   ? 0
                      : filter == 1 ? a
                      : filter == 2 ? b
                      : filter == 3 ? (a + b) / 2
                                    : Paeth(a, b, c);
      // The cast keeps the sum modulo 256, as the filters require: 200 + 100 gives 44.
      out[i] = static_cast<uint8_t>(in[1 + i] + predictor);
    }
  }
  return true;
}

// The caller sizes `raw` to the exact length expected. Longer data fills it before the stream
// ends, and shorter data leaves avail_out above 0, so both fail.
bool Inflate(const std::vector<uint8_t>& compressed, std::vector<uint8_t>& raw) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return false;
  stream.next_in = const_cast<Bytef*>(compressed.data());
  stream.avail_in = static_cast<uInt>(compressed.size());
  stream.next_out = raw.data();
  stream.avail_out = static_cast<uInt>(raw.size());
  int status = inflate(&stream, Z_FINISH);
  bool ok = status == Z_STREAM_END && stream.avail_out == 0;
  inflateEnd(&stream);
  return ok;
}

}  // namespace

std::optional<std::string> PngImage::Text(std::string_view keyword) const {
  for (const PngText& t : texts) {
    if (t.keyword == keyword) return t.text;
  }
  return std::nullopt;
}

// Walks the chunks up to IEND, gathering header, texts and compressed data, and decodes pixels
// only afterwards. Running out of bytes before IEND is a failure; bytes after it are not looked
// at.
std::optional<PngImage> DecodePng(const std::vector<uint8_t>& bytes) {
  static constexpr uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (bytes.size() < 8 || std::memcmp(bytes.data(), kSignature, 8) != 0) return std::nullopt;
  PngImage image;
  std::vector<uint8_t> compressed;
  bool header = false, end = false;
  size_t pos = 8;
  while (!end) {
    // 12 bytes are the length, type and CRC fields around the data. This check and the next keep
    // pos within the file, so the unsigned subtractions can't wrap.
    if (bytes.size() - pos < 12) return std::nullopt;
    uint32_t length = BigEndian(&bytes[pos]);
    if (length > bytes.size() - pos - 12) return std::nullopt;
    const uint8_t* type = &bytes[pos + 4];
    const uint8_t* data = type + 4;
    // The CRC covers type and data but not the length field.
    uLong crc = crc32(crc32(0, type, 4), data, length);
    if (BigEndian(data + length) != static_cast<uint32_t>(crc)) return std::nullopt;
    std::string name(reinterpret_cast<const char*>(type), 4);
    if (!header && name != "IHDR") return std::nullopt;
    if (name == "IHDR") {
      if (header || length != 13) return std::nullopt;
      image.width = static_cast<int32_t>(BigEndian(data));
      image.height = static_cast<int32_t>(BigEndian(data + 4));
      // Sizes of 2^31 and up turn negative in the casts and are refused here. Then come bit depth
      // 8, colour type 2 (RGB), and zero for compression, filter method and interlacing.
      if (image.width <= 0 || image.height <= 0 ||
          static_cast<uint64_t>(image.width) * static_cast<uint64_t>(image.height) > kMaxPixels ||
          data[8] != 8 || data[9] != 2 || data[10] != 0 || data[11] != 0 || data[12] != 0) {
        return std::nullopt;
      }
      header = true;
    } else if (name == "pHYs" && length == 9) {
      image.hasPhys = true;
      image.ppmX = BigEndian(data);
      image.ppmY = BigEndian(data + 4);
      image.physUnit = data[8];
    } else if (name == "tEXt" || name == "iTXt") {
      auto text = ParseText(data, length, name == "iTXt");
      if (!text) return std::nullopt;
      image.texts.push_back(*text);
    } else if (name == "IDAT") {
      // The IDAT chunks carry one zlib stream cut at arbitrary points, so they are joined before
      // inflating.
      compressed.insert(compressed.end(), data, data + length);
    } else if (name == "IEND") {
      end = true;
    }
    pos += 12 + length;
  }
  // Each row has one filter byte ahead of its pixels: 2 x 3 pixels need (2 * 3 + 1) * 3 = 21
  // bytes.
  std::vector<uint8_t> raw((static_cast<size_t>(image.width) * 3 + 1) *
                           static_cast<size_t>(image.height));
  if (!Inflate(compressed, raw) || !Unfilter(raw, image)) return std::nullopt;
  return image;
}

// A file that can't be opened gives nullopt, and an empty one fails the signature check.
std::optional<PngImage> ReadPng(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  return DecodePng(bytes);
}

}  // namespace tarnwick::standin
