// The raster writer (raster_writer.h): PWG raster's headers through libcups,
// its lines and all of Apple raster written here.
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

// A line's codes, PWG raster's as Apple raster's: 0..127 repeat the pixel
// that follows 1..128 times; 129..255 copy the 128..2 pixels that follow
// (257 - code), and a pixel alone goes as a repeat of one. In Apple raster
// 128 ends the line in white; PWG raster has no such code. Each line starts
// with a byte that counts the equal lines after it.
constexpr uint8_t kWhiteToEnd = 0x80;
constexpr int kMaxRun = 128;
constexpr int kMaxLineRepeats = 256;

// The most a row's codes take: a code for each pixel (a grey pixel alone
// before a run of two takes two bytes), white to the end.
size_t MaxLineCodes(int32_t width, int channels) {
  return static_cast<size_t>(width) * (channels + 1) + 1;
}

// Codes rows of one width and pixel size (1 or 3 bytes). Which pixels equal
// their right neighbour is found for the whole row first, a bit each, so that
// each code costs a look at those bits, not at the pixels it covers.
class LineCoder {
 public:
  void Reset(int32_t width, int channels, bool whiteToEnd) {
    width_ = width;
    channels_ = channels;
    whiteToEnd_ = whiteToEnd;
    equal_.resize((static_cast<size_t>(width) + 63) / 64);
  }

  // The codes of a row into `out` (MaxLineCodes bytes); returns their length.
  // The codes are a function of the row: equal rows have equal codes, and
  // only they.
  size_t Code(const uint8_t* row, uint8_t* out) {
    return channels_ == 1 ? CodeOf<1>(row, out) : CodeOf<3>(row, out);
  }

 private:
  template <int kChannels>
  size_t CodeOf(const uint8_t* row, uint8_t* const start) {
    int32_t end = width_;
    while (whiteToEnd_ && end > 0) {
      const uint8_t* p = row + static_cast<ptrdiff_t>(end - 1) * kChannels;
      bool white = true;
      for (int c = 0; c < kChannels; ++c) white = white && p[c] == 0xFF;
      if (!white) break;
      --end;
    }
    FindEqual<kChannels>(row, end);
    uint8_t* out = start;
    int32_t i = 0;
    while (i < end) {
      const uint8_t* p = row + static_cast<ptrdiff_t>(i) * kChannels;
      if (Equal(i)) {
        // Pixels i to the first that differs from its neighbour are one colour.
        const int32_t run = std::min(kMaxRun, NextUnequal(i) - i + 1);
        *out++ = static_cast<uint8_t>(run - 1);
        std::memcpy(out, p, kChannels);
        out += kChannels;
        i += run;
        continue;
      }
      // Pixels that differ from the next, up to the next pair of equal ones.
      const int32_t literal = std::min({kMaxRun, end - i, NextEqual(i + 1, end) - i});
      *out++ = static_cast<uint8_t>(257 - literal);  // one pixel: 0, a repeat of one
      std::memcpy(out, p, static_cast<size_t>(literal) * kChannels);
      out += static_cast<size_t>(literal) * kChannels;
      i += literal;
    }
    if (end < width_) *out++ = kWhiteToEnd;
    return static_cast<size_t>(out - start);
  }

  // Bit k of equal_: pixel k equals pixel k + 1, both before `end`.
  template <int kChannels>
  void FindEqual(const uint8_t* row, int32_t end) {
    std::fill(equal_.begin(), equal_.end(), 0);
    int32_t k = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // Eight bytes against the eight of the next pixel on: the neighbours of
    // two pixels of three bytes, or of eight of one byte, at once. Both loads
    // stay inside the row's bytes before `end`.
    constexpr int32_t kStep = kChannels == 3 ? 2 : 8;
    const ptrdiff_t bytes = static_cast<ptrdiff_t>(end) * kChannels;
    for (; static_cast<ptrdiff_t>(k + 1) * kChannels + 8 <= bytes; k += kStep) {
      uint64_t a, b;
      std::memcpy(&a, row + static_cast<ptrdiff_t>(k) * kChannels, 8);
      std::memcpy(&b, row + static_cast<ptrdiff_t>(k + 1) * kChannels, 8);
      const uint64_t x = a ^ b;
      uint64_t flags;
      if (kChannels == 3) {
        flags = uint64_t{(x & 0xFFFFFF) == 0} | uint64_t{(x & 0xFFFFFF000000) == 0} << 1;
      } else {
        // 0x80 in each byte of x that is zero, then those bits side by side.
        constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7F;
        const uint64_t zero = ~(((x & kLow7) + kLow7) | x | kLow7);
        flags = ((zero >> 7) * 0x0102040810204080) >> 56;
      }
      equal_[static_cast<size_t>(k) >> 6] |= flags << (k & 63);
    }
#endif
    for (; k + 1 < end; ++k) {
      const uint8_t* p = row + static_cast<ptrdiff_t>(k) * kChannels;
      unsigned differ = 0;
      for (int c = 0; c < kChannels; ++c) differ |= p[c] ^ p[c + kChannels];
      equal_[static_cast<size_t>(k) >> 6] |= uint64_t{differ == 0} << (k & 63);
    }
  }

  bool Equal(int32_t k) const { return (equal_[static_cast<size_t>(k) >> 6] >> (k & 63)) & 1; }

  // The first pixel from k on that equals its neighbour, else end.
  int32_t NextEqual(int32_t k, int32_t end) const {
    while (k < end) {
      const uint64_t bits = equal_[static_cast<size_t>(k) >> 6] >> (k & 63);
      if (bits != 0) return std::min(end, k + __builtin_ctzll(bits));
      k = (k | 63) + 1;
    }
    return end;
  }

  // The first pixel from k on that differs from its neighbour (the last
  // pixel before the end always does).
  int32_t NextUnequal(int32_t k) const {
    for (;;) {
      const uint64_t bits = ~equal_[static_cast<size_t>(k) >> 6] >> (k & 63);
      if (bits != 0) return k + __builtin_ctzll(bits);
      k = (k | 63) + 1;
    }
  }

  int32_t width_ = 0;
  int channels_ = 3;
  bool whiteToEnd_ = false;
  std::vector<uint64_t> equal_;
};

// Codes that a LineCoder made, back into the row's `width` pixels; false when
// they do not make the row.
bool DecodeLine(const uint8_t* in, size_t length, int32_t width, int channels, uint8_t* row) {
  const size_t bytes = static_cast<size_t>(width) * channels;
  size_t at = 0, done = 0;
  while (at < length && done < bytes) {
    const uint8_t code = in[at++];
    if (code == kWhiteToEnd) {
      std::memset(row + done, 0xFF, bytes - done);
      return at == length;
    }
    const bool run = code < kWhiteToEnd;
    const size_t pixels = run ? size_t{code} + 1 : 257 - size_t{code};
    const size_t span = pixels * channels;
    if (done + span > bytes || at + (run ? channels : span) > length) return false;
    if (run) {
      for (size_t i = 0; i < pixels; ++i) std::memcpy(row + done + i * channels, in + at, channels);
      at += channels;
    } else {
      std::memcpy(row + done, in + at, span);
      at += span;
    }
    done += span;
  }
  return done == bytes && at == length;
}

// Grey pixels as sRGB ones.
void Widened(const uint8_t* grey, int32_t width, uint8_t* rgb) {
  for (int32_t x = 0; x < width; ++x, rgb += 3) rgb[0] = rgb[1] = rgb[2] = grey[x];
}

// A pixel's luminance from sRGB's primaries (ITU-R BT.601 weights, in
// thousandths), rounded: a grey pixel keeps its value.
uint8_t Luminance(uint8_t r, uint8_t g, uint8_t b) {
  return static_cast<uint8_t>((299 * r + 587 * g + 114 * b + 500) / 1000);
}

bool WriteAt(int fd, const uint8_t* from, size_t length, off_t at) {
  size_t done = 0;
  while (done < length) {
    const ssize_t n = pwrite(fd, from + done, length - done, at + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool ReadAt(int fd, uint8_t* into, size_t length, off_t at) {
  size_t done = 0;
  while (done < length) {
    const ssize_t n = pread(fd, into + done, length - done, at + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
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

// The lines of the page being written: each line's codes after its count of
// equal lines, gathered into writes of kOutBytes to the sink.
class RasterWriter::Lines {
 public:
  static constexpr size_t kOutBytes = size_t{32} << 10;

  explicit Lines(ByteSink& sink) : sink_(sink) {}

  bool Start(int32_t width, int channels, bool whiteToEnd) {
    width_ = width;
    channels_ = channels;
    maxCodes_ = MaxLineCodes(width, channels);
    coder_.Reset(width, channels, whiteToEnd);
    // A line may start just short of kOutBytes, and the next line's codes
    // are made after it before the buffer is written.
    out_.resize(kOutBytes + 2 * (1 + maxCodes_));
    used_ = 0;
    pending_ = kNone;
    lastRow_ = nullptr;
    return true;
  }

  // Where the next line's codes go (MaxLineCodes bytes), for Coded.
  uint8_t* Room() { return out_.data() + used_ + 1; }

  // The next line: the `length` bytes of codes at Room().
  bool Coded(size_t length) {
    lastRow_ = nullptr;
    return Commit(length);
  }

  bool Codes(const uint8_t* codes, size_t length) {
    std::memcpy(Room(), codes, length);
    return Coded(length);
  }

  // The next line from its pixels; `stays`: the row stays where it is until
  // the next line comes, so that the next row can be compared with it.
  bool Pixels(const uint8_t* row, bool stays) {
    const size_t bytes = static_cast<size_t>(width_) * channels_;
    if (lastRow_ != nullptr && count_ < kMaxLineRepeats && std::memcmp(row, lastRow_, bytes) == 0) {
      ++count_;
      out_[pending_] = static_cast<uint8_t>(count_ - 1);
      return true;
    }
    const size_t length = coder_.Code(row, Room());
    const bool ok = Commit(length);
    lastRow_ = stays ? row : nullptr;
    return ok;
  }

  bool Flush() {
    pending_ = kNone;
    lastRow_ = nullptr;
    const bool ok = used_ == 0 || sink_.Write(reinterpret_cast<const char*>(out_.data()), used_);
    used_ = 0;
    return ok;
  }

 private:
  static constexpr size_t kNone = ~size_t{0};

  bool Commit(size_t length) {
    uint8_t* codes = Room();
    if (pending_ != kNone && count_ < kMaxLineRepeats && length == pendingLength_ &&
        std::memcmp(codes, out_.data() + pending_ + 1, length) == 0) {
      ++count_;
      out_[pending_] = static_cast<uint8_t>(count_ - 1);
      return true;
    }
    // A new line: the lines before it are whole.
    if (used_ >= kOutBytes) {
      const bool ok = sink_.Write(reinterpret_cast<const char*>(out_.data()), used_);
      std::memmove(out_.data() + 1, codes, length);
      used_ = 0;
      if (!ok) {
        pending_ = kNone;
        return false;
      }
    }
    out_[used_] = 0;
    pending_ = used_;
    pendingLength_ = length;
    count_ = 1;
    used_ += 1 + length;
    return true;
  }

  ByteSink& sink_;
  int32_t width_ = 0;
  int channels_ = 3;
  LineCoder coder_;
  size_t maxCodes_ = 0;
  std::vector<uint8_t> out_;
  size_t used_ = 0;
  size_t pending_ = kNone;  // where the last line's count is
  size_t pendingLength_ = 0;
  int count_ = 0;                     // of the last line
  const uint8_t* lastRow_ = nullptr;  // the last line's pixels, while they stay
};

// The temporary file of the rows outside the window: appended to through a
// buffer, read through another, for as many pages as the writer lasts.
class SpillFile {
 public:
  static constexpr size_t kBufferBytes = size_t{1} << 20;

  ~SpillFile() {
    if (fd_ >= 0) close(fd_);
  }

  void Reset() {
    end_ = 0;
    staged_.clear();
    readLength_ = 0;
  }

  // Appends; where the bytes are, or -1 when the file failed.
  off_t Append(const uint8_t* data, size_t length) {
    if (staged_.size() + length > kBufferBytes && !Drain()) return -1;
    if (staged_.capacity() < kBufferBytes) staged_.reserve(kBufferBytes);
    const off_t at = end_;
    staged_.insert(staged_.end(), data, data + length);
    end_ += static_cast<off_t>(length);
    return at;
  }

  // The bytes at `at` into `into`, without reading ahead (spans of many rows,
  // far apart); null when the file failed.
  const uint8_t* ReadSpan(off_t at, size_t length, uint8_t* into) {
    if (!Drain() || !ReadAt(fd_, into, length, at)) return nullptr;
    return into;
  }

  // The bytes at `at`, valid until the next call; null when the file failed.
  // Reads ahead: rows are read back mostly in the order they were put.
  const uint8_t* Read(off_t at, size_t length) {
    if (!Drain()) return nullptr;
    if (at < readAt_ || at + static_cast<off_t>(length) > readAt_ + readLength_) {
      const size_t want =
          std::max(length, static_cast<size_t>(std::min<off_t>(end_ - at, kBufferBytes)));
      if (read_.size() < want) read_.resize(want);
      if (!ReadAt(fd_, read_.data(), want, at)) return nullptr;
      readAt_ = at;
      readLength_ = static_cast<off_t>(want);
    }
    return read_.data() + (at - readAt_);
  }

 private:
  bool Open() {
    if (fd_ >= 0) return true;
    const char* dir = std::getenv("TMPDIR");
    std::string path = std::string(dir != nullptr && *dir != 0 ? dir : "/tmp") + "/tarnwick-XXXXXX";
    fd_ = mkostemp(path.data(), O_CLOEXEC);
    if (fd_ < 0) return false;
    unlink(path.c_str());  // gone with the descriptor, whatever ends the process
    return true;
  }

  // The staged bytes into the file; what was read ahead of them is stale.
  bool Drain() {
    if (staged_.empty()) return true;
    const off_t at = end_ - static_cast<off_t>(staged_.size());
    if (!Open() || !WriteAt(fd_, staged_.data(), staged_.size(), at)) return false;
    staged_.clear();
    readLength_ = 0;
    return true;
  }

  int fd_ = -1;
  off_t end_ = 0;                // of what was appended
  std::vector<uint8_t> staged_;  // the last bytes appended, not yet in the file
  std::vector<uint8_t> read_;
  off_t readAt_ = 0, readLength_ = 0;
};

// The open page's rows, white until drawn, in its colour type (1 or 3 bytes
// a pixel, red, green, blue): a window of them in memory; a row that the
// window moves past goes out of memory as its pixels, or as its line's
// codes where these are much smaller (one colour, a few lines): into the
// store in memory while it has room, else into the file. Codes near the
// row's size (a photo's) would only move their making from EndPage, where
// the sink's pace leaves room for it, to the drawing: such rows go to the
// file as they are, and only every kProbeEvery-th of them is coded to see
// whether the page has changed. Everything is kept for the next page.
class RasterWriter::Rows {
 public:
  static constexpr int kProbeEvery = 32;

  // pixelsOnly: every row leaves the window as its pixels (a turned page's,
  // whose columns are read).
  bool Reset(int32_t width, int32_t height, int channels, size_t windowBytes, size_t storeBytes,
             bool whiteToEnd, bool pixelsOnly) {
    pixelsOnly_ = pixelsOnly;
    width_ = width;
    height_ = height;
    windowBytes_ = windowBytes;
    storeBytes_ = storeBytes;
    whiteToEnd_ = whiteToEnd;
    rows_.assign(static_cast<size_t>(height), Row{});
    storeUsed_ = 0;
    codeSmall_ = true;
    untilProbe_ = 0;
    file_.Reset();
    return Layout(channels);
  }

  int Channels() const { return channels_; }
  int32_t Capacity() const { return capacity_; }
  size_t RowBytes() const { return rowBytes_; }

  // Rows y to y + count - 1 (count at most Capacity()), in the window, for
  // drawing; null when they could not be had.
  uint8_t* Draw(int32_t y, int32_t count) {
    if (y < top_ || y + count > top_ + capacity_) {
      if (!Move(std::min(y, height_ - capacity_))) return nullptr;
    }
    for (int32_t r = y; r < y + count; ++r) {
      Row& row = rows_[static_cast<size_t>(r)];
      if (row.where != kWindow && !Load(row, Window(r))) return nullptr;
      row.where = kWindow;
    }
    return Window(y);
  }

  // From one byte a pixel to three: the rows kept so far stay as they are,
  // a byte a pixel, and are widened as they are read.
  bool Widen() {
    if (channels_ == 3) return true;
    if (!Move(top_)) return false;
    return Layout(3);
  }

  // The page's rows, top to bottom.
  bool Write(Lines& lines) {
    for (int32_t y = 0; y < height_; ++y) {
      const Row& row = rows_[static_cast<size_t>(y)];
      bool ok;
      if (row.where == kWhite) {
        ok = lines.Codes(white_.data(), white_.size());
      } else if (row.where == kWindow) {
        ok = lines.Pixels(Window(y), true);
      } else if (row.codes && row.channels == channels_) {
        const uint8_t* codes =
            row.where == kMemory ? store_.get() + row.at : file_.Read(row.at, row.length);
        ok = codes != nullptr && lines.Codes(codes, row.length);
      } else {
        ok = Load(row, rowScratch_.data()) && lines.Pixels(rowScratch_.data(), false);
      }
      if (!ok) return false;
    }
    return true;
  }

  // The paper's rows of a turned page, whose rows these are: the page's top
  // lies on the paper's left edge and its left on the paper's bottom edge, so
  // paper pixel (x, y) is page pixel (height - 1 - y, x) and the paper's rows
  // from the top are the page's columns from the right. They are gathered a
  // strip of paper rows at a time (at most stripBytes), each strip read from
  // every row of the page.
  bool WriteTurned(Lines& lines, size_t stripBytes) {
    const int32_t paperWidth = height_, paperHeight = width_;
    const size_t paperRowBytes = static_cast<size_t>(paperWidth) * channels_;
    const int32_t strip = static_cast<int32_t>(
        std::clamp<size_t>(stripBytes / paperRowBytes, 1, static_cast<size_t>(paperHeight)));
    std::vector<uint8_t> paper(static_cast<size_t>(strip) * paperRowBytes);
    std::vector<uint8_t> span(static_cast<size_t>(strip) * channels_);
    for (int32_t first = 0; first < paperHeight; first += strip) {
      const int32_t count = std::min(strip, paperHeight - first);
      // Paper rows first .. first + count - 1: page columns from this one on.
      const int32_t column = paperHeight - first - count;
      for (int32_t y = 0; y < paperWidth; ++y) {
        if (!Span(y, column, count, span.data())) return false;
        for (int32_t k = 0; k < count; ++k) {
          std::memcpy(paper.data() + static_cast<size_t>(count - 1 - k) * paperRowBytes +
                          static_cast<size_t>(y) * channels_,
                      span.data() + static_cast<size_t>(k) * channels_, channels_);
        }
      }
      // Each row stays until the next, but the strip's last.
      for (int32_t r = 0; r < count; ++r)
        if (!lines.Pixels(paper.data() + static_cast<size_t>(r) * paperRowBytes, r + 1 < count))
          return false;
    }
    return true;
  }

 private:
  // Where a row is: white (never drawn), in the window (drawn since it was
  // loaded), or in the store or the file, as its pixels or its codes.
  enum Where : uint8_t { kWhite, kWindow, kMemory, kFile };
  struct Row {
    off_t at = 0;
    uint32_t length = 0;
    Where where = kWhite;
    bool codes = false;    // not pixels
    uint8_t channels = 0;  // of what is kept
  };

  bool Layout(int channels) {
    channels_ = channels;
    rowBytes_ = static_cast<size_t>(width_) * channels;
    capacity_ = static_cast<int32_t>(
        std::clamp<size_t>(windowBytes_ / rowBytes_, 1, static_cast<size_t>(height_)));
    top_ = 0;
    const size_t bytes = static_cast<size_t>(capacity_) * rowBytes_;
    // Left as it is: a row is made white when it is loaded.
    if (bytes > windowSize_) {
      window_.reset();
      window_.reset(new uint8_t[bytes]);
      windowSize_ = bytes;
    }
    codes_.resize(MaxLineCodes(width_, channels));
    greyScratch_.resize(static_cast<size_t>(width_));
    rowScratch_.assign(rowBytes_, 0xFF);
    coder_.Reset(width_, channels, whiteToEnd_);
    white_.resize(MaxLineCodes(width_, channels));
    white_.resize(coder_.Code(rowScratch_.data(), white_.data()));
    return true;
  }

  uint8_t* Window(int32_t y) { return window_.get() + static_cast<size_t>(y - top_) * rowBytes_; }

  // A row as it stands into `into` (RowBytes()).
  bool Load(const Row& row, uint8_t* into) {
    if (row.where == kWhite) {
      std::memset(into, 0xFF, rowBytes_);
      return true;
    }
    const uint8_t* kept =
        row.where == kMemory ? store_.get() + row.at : file_.Read(row.at, row.length);
    if (kept == nullptr) return false;
    uint8_t* pixels = row.channels == channels_ ? into : greyScratch_.data();
    if (!row.codes) {
      std::memcpy(pixels, kept, row.length);
    } else if (!DecodeLine(kept, row.length, width_, row.channels, pixels)) {
      return false;
    }
    if (pixels != into) Widened(pixels, width_, into);
    return true;
  }

  // Pixels x to x + count - 1 of row y, as it stands, into `into`; the row
  // is its pixels wherever it is (pixelsOnly_).
  bool Span(int32_t y, int32_t x, int32_t count, uint8_t* into) {
    const Row& row = rows_[static_cast<size_t>(y)];
    const size_t bytes = static_cast<size_t>(count) * channels_;
    if (row.where == kWindow) {
      std::memcpy(into, Window(y) + static_cast<size_t>(x) * channels_, bytes);
      return true;
    }
    if (row.where == kWhite) {
      std::memset(into, 0xFF, bytes);
      return true;
    }
    uint8_t* pixels = row.channels == channels_ ? into : greyScratch_.data();
    const uint8_t* kept = row.where == kMemory
                              ? store_.get() + row.at + x * row.channels
                              : file_.ReadSpan(row.at + static_cast<off_t>(x) * row.channels,
                                               static_cast<size_t>(count) * row.channels, pixels);
    if (kept == nullptr) return false;
    if (kept != pixels) std::memcpy(pixels, kept, static_cast<size_t>(count) * row.channels);
    if (pixels != into) Widened(pixels, count, into);
    return true;
  }

  // Row y of the window out of it.
  bool Keep(int32_t y) {
    Row& row = rows_[static_cast<size_t>(y)];
    const uint8_t* pixels = Window(y);
    row.channels = static_cast<uint8_t>(channels_);
    row.codes = !pixelsOnly_ && (codeSmall_ || untilProbe_ == 0);
    const uint8_t* kept = pixels;
    row.length = static_cast<uint32_t>(rowBytes_);
    if (row.codes) {
      row.length = static_cast<uint32_t>(coder_.Code(pixels, codes_.data()));
      kept = codes_.data();
      codeSmall_ = 2 * row.length <= rowBytes_;
      untilProbe_ = kProbeEvery;
    } else {
      --untilProbe_;
    }
    if (row.codes && codeSmall_ && storeBytes_ - storeUsed_ >= row.length) {
      if (store_ == nullptr) store_.reset(new uint8_t[storeBytes_]);
      std::memcpy(store_.get() + storeUsed_, kept, row.length);
      row.at = static_cast<off_t>(storeUsed_);
      row.where = kMemory;
      storeUsed_ += row.length;
      return true;
    }
    row.at = file_.Append(kept, row.length);
    row.where = kFile;
    return row.at >= 0;
  }

  // The window at rows top..: the rows drawn in it go out of it.
  bool Move(int32_t top) {
    const int32_t end = std::min(top_ + capacity_, height_);
    for (int32_t r = top_; r < end; ++r) {
      Row& row = rows_[static_cast<size_t>(r)];
      if (row.where == kWindow && !Keep(r)) return false;
    }
    top_ = top;
    return true;
  }

  int32_t width_ = 0, height_ = 0, capacity_ = 0, top_ = 0;
  int channels_ = 3;
  size_t rowBytes_ = 0, windowBytes_ = 0, storeBytes_ = 0;
  bool whiteToEnd_ = false;
  std::vector<Row> rows_;
  std::unique_ptr<uint8_t[]> window_;
  size_t windowSize_ = 0;
  std::unique_ptr<uint8_t[]> store_;  // storeBytes_, once a row needs it
  size_t storeUsed_ = 0;
  bool pixelsOnly_ = false;
  bool codeSmall_ = true;  // the last row coded was much smaller as codes
  int untilProbe_ = 0;     // rows kept as pixels before the next is coded
  SpillFile file_;
  LineCoder coder_;
  std::vector<uint8_t> codes_, greyScratch_, rowScratch_;
  std::vector<uint8_t> white_;  // a white row's codes
};

RasterWriter::RasterWriter(ByteSink& sink, RasterFormat format, RasterColours colours,
                           size_t windowBytes, size_t storeBytes)
    : sink_(sink), format_(format), colours_(colours), windowBytes_(windowBytes),
      storeBytes_(storeBytes) {}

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
    lines_ = std::make_unique<Lines>(sink_);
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
  // A page starts grey where the printer takes grey; a printer with grey
  // alone gets every page as grey.
  try {
    // The page's own rows: a turned page's run along the paper, and its
    // columns are read at EndPage, so they stay pixels.
    const int32_t across = page.turned ? paperHeight_ : paperWidth_;
    const int32_t along = page.turned ? paperWidth_ : paperHeight_;
    if (!rows_->Reset(across, along, colours_.grey ? 1 : 3, windowBytes_, storeBytes_,
                      format_ == RasterFormat::Urf, page.turned))
      failed_ = true;
  } catch (const std::bad_alloc&) {
    failed_ = true;
  }
  pageOpen_ = !failed_;
  return !failed_;
}

void RasterWriter::Paint(const uint8_t* top, ptrdiff_t rowStep, int32_t width, int32_t height,
                         int32_t x0, int32_t y0, int32_t w, int32_t h, bool grey) {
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
  const int channels = rows_->Channels();
  const int32_t step = rows_->Capacity();
  const size_t bytes = static_cast<size_t>(w) * channels;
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
      uint8_t* out = rows + static_cast<size_t>(j - first) * rows_->RowBytes() +
                     static_cast<size_t>(x0) * channels;
      if (sample == previousSample) {
        std::memcpy(out, previous, bytes);
        continue;
      }
      const uint8_t* in = top + static_cast<ptrdiff_t>(sample) * rowStep;
      if (channels == 3) {
        for (int32_t i = 0; i < w; ++i) {
          const uint8_t* p = in + columns[static_cast<size_t>(i)];
          out[3 * i] = p[2];
          out[3 * i + 1] = p[1];
          out[3 * i + 2] = p[0];
        }
      } else if (grey) {
        for (int32_t i = 0; i < w; ++i) out[i] = in[columns[static_cast<size_t>(i)]];
      } else {
        for (int32_t i = 0; i < w; ++i) {
          const uint8_t* p = in + columns[static_cast<size_t>(i)];
          out[i] = Luminance(p[2], p[1], p[0]);
        }
      }
      previous = out;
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
  // A grey page's rows take a byte a pixel until its first coloured image,
  // unless the printer takes grey alone (the image's luminance, then).
  const bool grey = rows_->Channels() == 1 && AllGrey(top, rowStep, width, height);
  if (rows_->Channels() == 1 && !grey && colours_.colour) {
    try {
      if (!rows_->Widen()) failed_ = true;
    } catch (const std::bad_alloc&) {
      failed_ = true;
    }
    if (failed_) return false;
  }
  try {
    Paint(top, rowStep, width, height, static_cast<int32_t>(x0), static_cast<int32_t>(y0), at.width,
          at.height, grey);
  } catch (const std::bad_alloc&) {
    failed_ = true;
  }
  return !failed_;
}

bool RasterWriter::StartPageHeader(bool grey) {
  const int32_t dpiAcross = page_.turned ? page_.dpiY : page_.dpiX;
  const int32_t dpiAlong = page_.turned ? page_.dpiX : page_.dpiY;
  const int channels = grey ? 1 : 3;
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
    header.cupsBytesPerLine = static_cast<unsigned>(paperWidth_ * channels);
    // libcups writes the header; the lines are coded here.
    if (!cupsRasterWriteHeader2(pwg_, &header)) failed_ = true;
    return !failed_;
  }
  uint8_t header[32] = {};
  header[0] = static_cast<uint8_t>(8 * channels);
  header[1] = grey ? kUrfSGray : kUrfSRgb;
  header[2] = kUrfOneSided;
  header[3] = kUrfNormalQuality;
  PutBig32(header + 12, static_cast<uint32_t>(paperWidth_));
  PutBig32(header + 16, static_cast<uint32_t>(paperHeight_));
  PutBig32(header + 20, static_cast<uint32_t>(dpiAcross));
  return Put(header, sizeof header);
}

bool RasterWriter::EndPage() {
  if (failed_ || !pageOpen_) return false;
  pageOpen_ = false;
  // A printer without grey has had every page in sRGB from its start.
  const bool grey = rows_->Channels() == 1;
  if (!StartPageHeader(grey)) return false;
  try {
    if (!lines_->Start(paperWidth_, grey ? 1 : 3, format_ == RasterFormat::Urf)) failed_ = true;
    if (!failed_ &&
        !(page_.turned ? rows_->WriteTurned(*lines_, windowBytes_ / 4) : rows_->Write(*lines_)))
      failed_ = true;
  } catch (const std::bad_alloc&) {
    failed_ = true;
  }
  if (!lines_->Flush()) failed_ = true;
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
  lines_.reset();
  return !failed_;
}

}  // namespace tarnwick::cups
