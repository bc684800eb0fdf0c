// The PNG writer of the stand-in's finished pages.
//
// Pages are up to 4960 x 7016 pixels, so the image data is deflated row by
// row at zlib's fastest level, without a prediction filter, and written out
// in IDAT chunks as the compressed stream fills a fixed buffer.
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "tests/standin/png.h"
#include "tests/standin/win32/text.h"

namespace tarnwick::standin {
namespace {

// Turns a page raster into a PNG file. WritePagePng sends the signature, header, resolution,
// title, image data and end chunk, in that order, through one ChunkWriter, which frames each chunk
// and remembers a failed write. The chunk calls return nothing, so success is judged once at the
// end, from the compression result, the writer's flag and the closing of the file. A file that
// fails any of these is removed.
constexpr size_t kIdatBuffer = 256 * 1024;

// Closes the file when WritePagePng is left early, by an exception for instance; the normal path
// releases the pointer first and closes it by hand.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Most significant byte first, as PNG stores its integers: 23622 (0x5C46) becomes 00 00 5C 46.
void PutBigEndian(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

void StoreBigEndian(uint8_t out[4], uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

class ChunkWriter {
 public:
  explicit ChunkWriter(std::FILE* file) : file_(file) {}
  bool ok() const { return ok_; }

  // A chunk is length, type, data and CRC. The length counts the data alone, while the CRC covers
  // type and data but not the length.
  void Write(const char type[4], const uint8_t* data, size_t size) {
    uint8_t head[8];
    StoreBigEndian(head, static_cast<uint32_t>(size));
    std::memcpy(head + 4, type, 4);
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
    // IEND passes a null pointer, for which crc32 would return its initial value and lose the CRC
    // of the type.
    if (size > 0) crc = crc32(crc, data, static_cast<uInt>(size));
    uint8_t tail[4];
    StoreBigEndian(tail, static_cast<uint32_t>(crc));
    Put(head, sizeof head);
    if (size > 0) Put(data, size);
    Put(tail, sizeof tail);
  }
  void Write(const char type[4], const std::vector<uint8_t>& data) {
    Write(type, data.data(), data.size());
  }

  void Put(const uint8_t* data, size_t size) {
    // After one short write nothing more is written, and ok_ stays false.
    if (ok_ && std::fwrite(data, 1, size, file_) != size) ok_ = false;
  }

 private:
  std::FILE* file_;
  bool ok_ = true;
};

std::vector<uint8_t> Header(const Raster& page) {
  std::vector<uint8_t> ihdr;
  PutBigEndian(ihdr, static_cast<uint32_t>(page.width));
  PutBigEndian(ihdr, static_cast<uint32_t>(page.height));
  for (uint8_t b : {8, 2, 0, 0, 0})
    ihdr.push_back(b);  // depth 8, RGB, deflate, no filter, no interlace
  return ihdr;
}

std::vector<uint8_t> Physical(int32_t dpiX, int32_t dpiY) {
  std::vector<uint8_t> phys;
  PutBigEndian(phys, PixelsPerMetre(dpiX));
  PutBigEndian(phys, PixelsPerMetre(dpiY));
  phys.push_back(1);  // unit: metre
  return phys;
}

void WriteTitle(ChunkWriter& writer, std::u16string_view title) {
  static constexpr char kKeyword[] = "Title";
  // sizeof counts the terminating zero, which PNG needs between keyword and text.
  std::vector<uint8_t> chunk(kKeyword, kKeyword + sizeof kKeyword);  // keyword and its terminator
  if (auto latin1 = ToLatin1(title)) {
    chunk.insert(chunk.end(), latin1->begin(), latin1->end());
    writer.Write("tEXt", chunk);
    return;
  }
  // Uncompressed, no language tag, no translated keyword, then UTF-8 text.
  for (uint8_t b : {0, 0, 0, 0}) chunk.push_back(b);
  std::string utf8 = Utf16ToUtf8(title);
  chunk.insert(chunk.end(), utf8.begin(), utf8.end());
  writer.Write("iTXt", chunk);
}

// False means that compression failed; failed file writes show only in writer.ok().
bool WriteImageData(ChunkWriter& writer, const Raster& page) {
  z_stream stream{};
  if (deflateInit(&stream, Z_BEST_SPEED) != Z_OK) return false;
  std::vector<uint8_t> out(kIdatBuffer);
  // One filter byte, then three bytes a pixel: a width of 4960 gives 14881.
  std::vector<uint8_t> row(1 + static_cast<size_t>(page.width) * 3);
  bool ok = true;
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  // Emits an IDAT chunk each time the buffer is full, and the rest at the end.
  auto pump = [&](int flush) {
    while (ok) {
      int status = deflate(&stream, flush);
      // Z_BUF_ERROR is no failure here: it can follow a call that filled the buffer exactly, when
      // nothing is left to do.
      if (status == Z_STREAM_ERROR) ok = false;
      bool full = stream.avail_out == 0;
      bool done = flush == Z_FINISH && status == Z_STREAM_END;
      if (full || done) {
        writer.Write("IDAT", out.data(), out.size() - stream.avail_out);
        stream.next_out = out.data();
        stream.avail_out = static_cast<uInt>(out.size());
      }
      // Without Z_FINISH, room left in the buffer means that deflate has taken the whole row, so
      // the caller may refill it. With Z_FINISH the loop runs on until the stream ends.
      if (done || (flush != Z_FINISH && !full)) return;
    }
  };
  for (int32_t y = 0; y < page.height && ok; ++y) {
    row[0] = 0;  // filter: none
    const uint8_t* src = page.Pixel(0, y);
    for (int32_t x = 0; x < page.width; ++x, src += 3) {
      uint8_t* dst = &row[1 + static_cast<size_t>(x) * 3];
      // The raster holds blue, green, red; PNG wants red first.
      dst[0] = src[2];
      dst[1] = src[1];
      dst[2] = src[0];
    }
    stream.next_in = row.data();
    stream.avail_in = static_cast<uInt>(row.size());
    pump(Z_NO_FLUSH);
  }
  if (ok) pump(Z_FINISH);
  deflateEnd(&stream);
  return ok;
}

}  // namespace

uint32_t PixelsPerMetre(int32_t dpi) {
  // An inch is 0.0254 m, so 600 dpi gives 23622 and 100 dpi gives 3937.
  return static_cast<uint32_t>(std::lround(static_cast<double>(dpi) / 0.0254));
}

bool WritePagePng(const std::string& path, const Raster& page, int32_t dpiX, int32_t dpiY,
                  std::u16string_view title, std::string* error) {
  File file(std::fopen(path.c_str(), "wb"));
  if (!file) {
    if (error) *error = "cannot create " + path;
    return false;
  }
  static constexpr uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  ChunkWriter writer(file.get());
  writer.Put(kSignature, sizeof kSignature);
  writer.Write("IHDR", Header(page));
  writer.Write("pHYs", Physical(dpiX, dpiY));
  WriteTitle(writer, title);
  bool data = WriteImageData(writer, page);
  writer.Write("IEND", nullptr, 0);
  // Buffered bytes may reach the disk only here, so the result counts. release() keeps the deleter
  // from closing the file twice.
  bool closed = std::fclose(file.release()) == 0;
  if (!data || !writer.ok() || !closed) {
    if (error) *error = "cannot write " + path;
    std::remove(path.c_str());
    return false;
  }
  return true;
}

}  // namespace tarnwick::standin
