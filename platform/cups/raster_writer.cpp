// The raster writer (raster_writer.h): PWG raster through libcups, Apple
// raster of our own.
#include "platform/cups/raster_writer.h"

#include <cups/raster.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

namespace tarnwick::cups {
namespace {

constexpr int64_t kHundredthsPerInch = 2540;

// Apple raster, big-endian numbers.
void PutBig32(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value >> 24);
  at[1] = static_cast<uint8_t>(value >> 16);
  at[2] = static_cast<uint8_t>(value >> 8);
  at[3] = static_cast<uint8_t>(value);
}

// The page header's codes.
constexpr uint8_t kUrfSGray = 0, kUrfSRgb = 1;
constexpr uint8_t kUrfOneSided = 1;
constexpr uint8_t kUrfNormalQuality = 4;
// A line's codes: 0..127 repeat the pixel that follows 1..128 times;
// 129..255 copy the 128..2 pixels that follow (257 - code); 128 ends the line
// in white.
constexpr uint8_t kUrfWhiteToEnd = 0x80;
constexpr int kUrfMaxRun = 128;
constexpr int kUrfMaxLineRepeats = 256;  // the line's byte counts the copies after the first

// One row of Apple raster: each pixel `channels` bytes.
void EncodeUrfLine(const uint8_t* row, int32_t width, int channels, std::string& out) {
  out.clear();
  // White to the end is one code.
  int32_t end = width;
  while (end > 0) {
    const uint8_t* p = row + static_cast<ptrdiff_t>(end - 1) * channels;
    bool white = true;
    for (int c = 0; c < channels; ++c) white = white && p[c] == 0xFF;
    if (!white) break;
    --end;
  }
  auto same = [&](int32_t a, int32_t b) {
    return std::memcmp(row + static_cast<ptrdiff_t>(a) * channels,
                       row + static_cast<ptrdiff_t>(b) * channels, channels) == 0;
  };
  int32_t i = 0;
  while (i < end) {
    int32_t run = 1;
    while (i + run < end && run < kUrfMaxRun && same(i, i + run)) ++run;
    if (run > 1) {
      out.push_back(static_cast<char>(run - 1));
      out.append(reinterpret_cast<const char*>(row + static_cast<ptrdiff_t>(i) * channels),
                 channels);
      i += run;
      continue;
    }
    // Pixels that differ from the next, up to the next pair of equal ones.
    int32_t literal = 1;
    while (i + literal < end && literal < kUrfMaxRun &&
           !(i + literal + 1 < end && same(i + literal, i + literal + 1)))
      ++literal;
    out.push_back(static_cast<char>(257 - literal));
    out.append(reinterpret_cast<const char*>(row + static_cast<ptrdiff_t>(i) * channels),
               static_cast<size_t>(literal) * channels);
    i += literal;
  }
  if (end < width) out.push_back(static_cast<char>(kUrfWhiteToEnd));
}

ssize_t WriteToSink(void* context, unsigned char* data, size_t length) {
  auto* sink = static_cast<ByteSink*>(context);
  return sink->Write(reinterpret_cast<const char*>(data), length) ? static_cast<ssize_t>(length)
                                                                  : -1;
}

}  // namespace

int32_t PaperPixels(int32_t hundredthsOfMm, int32_t dpi) {
  return static_cast<int32_t>(int64_t{hundredthsOfMm} * dpi / kHundredthsPerInch);
}

// The open page's rows, 3 bytes a pixel (red, green, blue), white until drawn:
// a window of them in memory, the others in the temporary file once the
// window has moved past them.
class RasterWriter::Rows {
 public:
  ~Rows() {
    if (fd_ >= 0) close(fd_);
  }

  bool Reset(int32_t width, int32_t height, size_t windowBytes) {
    width_ = width;
    height_ = height;
    rowBytes_ = static_cast<size_t>(width) * 3;
    capacity_ = static_cast<int32_t>(
        std::clamp<size_t>(windowBytes / rowBytes_, 1, static_cast<size_t>(height)));
    top_ = 0;
    window_.assign(static_cast<size_t>(capacity_) * rowBytes_, 0xFF);
    state_.assign(static_cast<size_t>(height), kWhite);
    if (fd_ >= 0 && ftruncate(fd_, 0) != 0) return false;
    return true;
  }

  int32_t Capacity() const { return capacity_; }
  size_t RowBytes() const { return rowBytes_; }

  // Rows y to y + count - 1 (count at most Capacity()), in the window, for
  // drawing; null when the file failed.
  uint8_t* Draw(int32_t y, int32_t count) {
    if (y < top_ || y + count > top_ + capacity_) {
      if (!Move(std::min(y, height_ - capacity_))) return nullptr;
    }
    for (int32_t r = y; r < y + count; ++r) state_[static_cast<size_t>(r)] = kChanged;
    return Window(y);
  }

  // Row y as it stands, to be written; null when the file failed.
  const uint8_t* Read(int32_t y, std::vector<uint8_t>& scratch) {
    if (y >= top_ && y < top_ + capacity_) return Window(y);
    scratch.resize(rowBytes_);
    if (state_[static_cast<size_t>(y)] == kWhite) {
      std::memset(scratch.data(), 0xFF, rowBytes_);
    } else if (!ReadRow(y, scratch.data())) {
      return nullptr;
    }
    return scratch.data();
  }

  // Pixels x to x + count - 1 of row y, into `into`; false when the file failed.
  bool ReadSpan(int32_t y, int32_t x, int32_t count, uint8_t* into) {
    const size_t offset = static_cast<size_t>(x) * 3, bytes = static_cast<size_t>(count) * 3;
    if (y >= top_ && y < top_ + capacity_) {
      std::memcpy(into, Window(y) + offset, bytes);
      return true;
    }
    if (state_[static_cast<size_t>(y)] == kWhite) {
      std::memset(into, 0xFF, bytes);
      return true;
    }
    return ReadBytes(static_cast<off_t>(y) * static_cast<off_t>(rowBytes_) + offset, into, bytes);
  }

 private:
  enum : uint8_t { kWhite, kStored, kChanged };  // kChanged: in the window, drawn on since loaded

  uint8_t* Window(int32_t y) { return window_.data() + static_cast<size_t>(y - top_) * rowBytes_; }

  bool Open() {
    if (fd_ >= 0) return true;
    const char* dir = std::getenv("TMPDIR");
    std::string path = std::string(dir != nullptr && *dir != 0 ? dir : "/tmp") + "/tarnwick-XXXXXX";
    fd_ = mkostemp(path.data(), O_CLOEXEC);
    if (fd_ < 0) return false;
    unlink(path.c_str());  // gone with the descriptor, whatever ends the process
    return true;
  }

  bool ReadBytes(off_t at, uint8_t* into, size_t bytes) {
    size_t done = 0;
    while (done < bytes) {
      const ssize_t n = pread(fd_, into + done, bytes - done, at + static_cast<off_t>(done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }

  bool ReadRow(int32_t y, uint8_t* into) {
    return ReadBytes(static_cast<off_t>(y) * static_cast<off_t>(rowBytes_), into, rowBytes_);
  }

  bool WriteRow(int32_t y, const uint8_t* from) {
    const off_t at = static_cast<off_t>(y) * static_cast<off_t>(rowBytes_);
    size_t done = 0;
    while (done < rowBytes_) {
      const ssize_t n = pwrite(fd_, from + done, rowBytes_ - done, at + static_cast<off_t>(done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }

  bool Move(int32_t top) {
    for (int32_t r = top_; r < top_ + capacity_; ++r) {
      if (state_[static_cast<size_t>(r)] != kChanged) continue;
      if (!Open() || !WriteRow(r, Window(r))) return false;
      state_[static_cast<size_t>(r)] = kStored;
    }
    top_ = top;
    for (int32_t r = top_; r < top_ + capacity_; ++r) {
      if (state_[static_cast<size_t>(r)] == kWhite) {
        std::memset(Window(r), 0xFF, rowBytes_);
      } else if (!ReadRow(r, Window(r))) {
        return false;
      }
    }
    return true;
  }

  int32_t width_ = 0, height_ = 0, capacity_ = 0, top_ = 0;
  size_t rowBytes_ = 0;
  std::vector<uint8_t> window_;
  std::vector<uint8_t> state_;  // each row's
  int fd_ = -1;
};

RasterWriter::RasterWriter(ByteSink& sink, RasterFormat format, RasterColours colours,
                           size_t windowBytes)
    : sink_(sink), format_(format), colours_(colours), windowBytes_(windowBytes) {}

RasterWriter::~RasterWriter() {
  if (pwg_ != nullptr) cupsRasterClose(pwg_);
}

bool RasterWriter::Put(const void* data, size_t length) {
  if (failed_) return false;
  if (!sink_.Write(static_cast<const char*>(data), length)) failed_ = true;
  return !failed_;
}

bool RasterWriter::Begin() {
  if (!colours_.grey && !colours_.colour) failed_ = true;
  if (failed_) return false;
  try {
    rows_ = std::make_unique<Rows>();
  } catch (const std::bad_alloc&) {
    failed_ = true;
    return false;
  }
  if (format_ == RasterFormat::Pwg) {
    pwg_ = cupsRasterOpenIO(WriteToSink, &sink_, CUPS_RASTER_WRITE_PWG);
    if (pwg_ == nullptr) failed_ = true;
    return !failed_;
  }
  // The page count is not known before the last page: 0, as for a stream of
  // pages whose count is not told.
  uint8_t header[12] = {'U', 'N', 'I', 'R', 'A', 'S', 'T', 0};
  PutBig32(header + 8, 0);
  return Put(header, sizeof header);
}

bool RasterWriter::BeginPage(const PdfPageSetup& page) {
  if (failed_ || rows_ == nullptr) return false;
  page_ = page;
  // The paper portrait as it lies: a turned page's resolution across is the
  // paper's along the feed.
  const int32_t dpiAcross = page.turned ? page.dpiY : page.dpiX;
  const int32_t dpiAlong = page.turned ? page.dpiX : page.dpiY;
  paperWidth_ = PaperPixels(page.paperWidth, dpiAcross);
  paperHeight_ = PaperPixels(page.paperHeight, dpiAlong);
  if (paperWidth_ < 1 || paperHeight_ < 1 ||
      (format_ == RasterFormat::Urf && dpiAcross != dpiAlong)) {
    failed_ = true;
    return false;
  }
  try {
    // The page's own rows: a turned page's run along the paper.
    const bool reset = page.turned ? rows_->Reset(paperHeight_, paperWidth_, windowBytes_)
                                   : rows_->Reset(paperWidth_, paperHeight_, windowBytes_);
    if (!reset) failed_ = true;
  } catch (const std::bad_alloc&) {
    failed_ = true;
  }
  pageOpen_ = !failed_;
  pageGrey_ = true;
  return !failed_;
}

void RasterWriter::Paint(const uint8_t* top, ptrdiff_t rowStep, int32_t width, int32_t height,
                         int32_t x0, int32_t y0, int32_t w, int32_t h) {
  // Device pixel (x0 + i, y0 + j) shows sample (i * width / w, j * height / h):
  // a band magnified by m puts each sample on m x m device pixels, and a
  // sample cut by the page's edge on what is left of it.
  // The sample of each column, worked out once for the piece.
  std::vector<uint32_t> columns;
  try {
    columns.resize(static_cast<size_t>(w));
  } catch (const std::bad_alloc&) {
    failed_ = true;
    return;
  }
  for (int32_t i = 0; i < w; ++i)
    columns[static_cast<size_t>(i)] = static_cast<uint32_t>(int64_t{i} * width / w * 3);
  const int32_t step = rows_->Capacity();
  const size_t bytes = static_cast<size_t>(w) * 3;
  for (int32_t first = 0; first < h; first += step) {
    const int32_t count = std::min(step, h - first);
    uint8_t* rows = rows_->Draw(y0 + first, count);
    if (rows == nullptr) {
      failed_ = true;
      return;
    }
    const uint8_t* previous = nullptr;  // the row of the same sample row, already drawn
    int64_t previousSample = -1;
    for (int32_t j = first; j < first + count; ++j) {
      const int64_t sample = int64_t{j} * height / h;
      uint8_t* out =
          rows + static_cast<size_t>(j - first) * rows_->RowBytes() + static_cast<size_t>(x0) * 3;
      if (sample == previousSample) {
        std::memcpy(out, previous, bytes);
        continue;
      }
      const uint8_t* in = top + static_cast<ptrdiff_t>(sample) * rowStep;
      for (int32_t i = 0; i < w; ++i, out += 3) {
        const uint8_t* p = in + columns[static_cast<size_t>(i)];
        out[0] = p[2];
        out[1] = p[1];
        out[2] = p[0];
      }
      previous = out - bytes;
      previousSample = sample;
    }
  }
}

bool RasterWriter::DrawImage(const uint8_t* top, ptrdiff_t rowStep, int32_t width, int32_t height,
                             const DeviceRect& at) {
  if (failed_ || !pageOpen_) return false;
  if (width <= 0 || height <= 0 || at.width <= 0 || at.height <= 0) return true;
  // On the paper: the printable area starts at the page's offset.
  const int64_t x0 = int64_t{page_.offsetX} + at.x;
  const int64_t y0 = int64_t{page_.offsetY} + at.y;
  const int32_t pageWidth = page_.turned ? paperHeight_ : paperWidth_;
  const int32_t pageHeight = page_.turned ? paperWidth_ : paperHeight_;
  if (at.x < 0 || at.y < 0 || x0 + at.width > pageWidth || y0 + at.height > pageHeight) {
    // Beyond the paper: the page geometry never places a piece there.
    failed_ = true;
    return false;
  }
  if (pageGrey_ && !AllGrey(top, rowStep, width, height)) pageGrey_ = false;
  Paint(top, rowStep, width, height, static_cast<int32_t>(x0), static_cast<int32_t>(y0), at.width,
        at.height);
  return !failed_;
}

bool RasterWriter::StartPageHeader(bool grey) {
  channels_ = grey ? 1 : 3;
  repeats_ = 0;
  try {
    out_.resize(static_cast<size_t>(paperWidth_) * channels_);
    last_.clear();
  } catch (const std::bad_alloc&) {
    failed_ = true;
    return false;
  }
  const int32_t dpiAcross = page_.turned ? page_.dpiY : page_.dpiX;
  const int32_t dpiAlong = page_.turned ? page_.dpiX : page_.dpiY;
  if (format_ == RasterFormat::Pwg) {
    cups_page_header2_t header;
    // libcups names the paper from its size; the size is the paper's own.
    pwg_media_t media{};
    if (pwg_media_t* named = pwgMediaForSize(page_.paperWidth, page_.paperHeight)) media = *named;
    if (media.pwg == nullptr) media.pwg = "custom";
    media.width = page_.paperWidth;
    media.length = page_.paperHeight;
    if (!cupsRasterInitPWGHeader(&header, &media, grey ? "sgray_8" : "srgb_8", dpiAcross, dpiAlong,
                                 "one-sided", nullptr)) {
      failed_ = true;
      return false;
    }
    // The paper's pixels as the page geometry counts them, whatever libcups
    // rounds.
    header.cupsWidth = static_cast<unsigned>(paperWidth_);
    header.cupsHeight = static_cast<unsigned>(paperHeight_);
    header.cupsBytesPerLine = static_cast<unsigned>(paperWidth_ * channels_);
    if (!cupsRasterWriteHeader2(pwg_, &header)) failed_ = true;
    return !failed_;
  }
  uint8_t header[32] = {};
  header[0] = static_cast<uint8_t>(8 * channels_);
  header[1] = grey ? kUrfSGray : kUrfSRgb;
  header[2] = kUrfOneSided;
  header[3] = kUrfNormalQuality;
  PutBig32(header + 12, static_cast<uint32_t>(paperWidth_));
  PutBig32(header + 16, static_cast<uint32_t>(paperHeight_));
  PutBig32(header + 20, static_cast<uint32_t>(dpiAcross));
  return Put(header, sizeof header);
}

bool RasterWriter::FlushRepeats() {
  if (repeats_ == 0) return !failed_;
  try {
    EncodeUrfLine(last_.data(), paperWidth_, channels_, encoded_);
  } catch (const std::bad_alloc&) {
    failed_ = true;
    return false;
  }
  const uint8_t copies = static_cast<uint8_t>(repeats_ - 1);
  repeats_ = 0;
  return Put(&copies, 1) && Put(encoded_.data(), encoded_.size());
}

bool RasterWriter::PutRow(const uint8_t* row) {
  if (format_ == RasterFormat::Pwg) {
    // libcups packs the line and its repeats itself.
    const unsigned bytes = static_cast<unsigned>(out_.size());
    if (cupsRasterWritePixels(pwg_, const_cast<unsigned char*>(row), bytes) != bytes)
      failed_ = true;
    return !failed_;
  }
  if (repeats_ > 0 && repeats_ < kUrfMaxLineRepeats &&
      std::memcmp(row, last_.data(), out_.size()) == 0) {
    ++repeats_;
    return true;
  }
  if (!FlushRepeats()) return false;
  last_.assign(row, row + out_.size());
  repeats_ = 1;
  return true;
}

void RasterWriter::PutPaperRow(const uint8_t* rgb, bool grey) {
  if (!grey) {
    PutRow(rgb);
    return;
  }
  uint8_t* out = out_.data();
  if (pageGrey_) {
    for (int32_t x = 0; x < paperWidth_; ++x, rgb += 3) out[x] = rgb[0];
  } else {
    // A printer that takes only grey: the luminance of sRGB's primaries
    // (ITU-R BT.601 weights, in thousandths), rounded.
    for (int32_t x = 0; x < paperWidth_; ++x, rgb += 3)
      out[x] = static_cast<uint8_t>((299 * rgb[0] + 587 * rgb[1] + 114 * rgb[2] + 500) / 1000);
  }
  PutRow(out);
}

void RasterWriter::PutTurnedRows(bool grey) {
  // The page's top lies on the paper's left edge and its left on the paper's
  // bottom edge: paper pixel (x, y) is page pixel (paperHeight - 1 - y, x),
  // so the paper's rows from the top are the page's columns from the right.
  const size_t paperRowBytes = static_cast<size_t>(paperWidth_) * 3;
  const int32_t strip = static_cast<int32_t>(
      std::clamp<size_t>(windowBytes_ / 4 / paperRowBytes, 1, static_cast<size_t>(paperHeight_)));
  std::vector<uint8_t> paper(static_cast<size_t>(strip) * paperRowBytes);
  std::vector<uint8_t> span(static_cast<size_t>(strip) * 3);
  for (int32_t first = 0; first < paperHeight_ && !failed_; first += strip) {
    const int32_t count = std::min(strip, paperHeight_ - first);
    // Paper rows first .. first + count - 1: page columns from this one on.
    const int32_t column = paperHeight_ - first - count;
    for (int32_t y = 0; y < paperWidth_; ++y) {
      if (!rows_->ReadSpan(y, column, count, span.data())) {
        failed_ = true;
        return;
      }
      for (int32_t k = 0; k < count; ++k) {
        const uint8_t* from = span.data() + static_cast<size_t>(k) * 3;
        uint8_t* to = paper.data() + static_cast<size_t>(count - 1 - k) * paperRowBytes +
                      static_cast<size_t>(y) * 3;
        to[0] = from[0];
        to[1] = from[1];
        to[2] = from[2];
      }
    }
    for (int32_t r = 0; r < count && !failed_; ++r)
      PutPaperRow(paper.data() + static_cast<size_t>(r) * paperRowBytes, grey);
  }
}

bool RasterWriter::EndPage() {
  if (failed_ || !pageOpen_) return false;
  pageOpen_ = false;
  const bool grey = colours_.grey && (pageGrey_ || !colours_.colour);
  if (!StartPageHeader(grey)) return false;
  try {
    if (page_.turned) {
      PutTurnedRows(grey);
    } else {
      std::vector<uint8_t> scratch;
      for (int32_t y = 0; y < paperHeight_ && !failed_; ++y) {
        const uint8_t* rgb = rows_->Read(y, scratch);
        if (rgb == nullptr) {
          failed_ = true;
          break;
        }
        PutPaperRow(rgb, grey);
      }
    }
  } catch (const std::bad_alloc&) {
    failed_ = true;
  }
  if (format_ == RasterFormat::Urf) FlushRepeats();
  if (!failed_) ++pagesEnded_;
  return !failed_;
}

bool RasterWriter::Finish() {
  pageOpen_ = false;
  if (pwg_ != nullptr) {
    cupsRasterClose(pwg_);
    pwg_ = nullptr;
  }
  rows_.reset();
  return !failed_;
}

}  // namespace tarnwick::cups
