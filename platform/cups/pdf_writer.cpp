// The streaming PDF writer (pdf_writer.h) over zlib.
#include "platform/cups/pdf_writer.h"

#include <zlib.h>

#include <cstdio>
#include <new>

namespace tarnwick::cups {
namespace {

// Builds a PDF from the images drawn on its pages and hands it to the sink piece by piece. Begin
// comes first, then for each page BeginPage, the DrawImage calls and EndPage, and at last Finish.
// Images pass through a queue of compression jobs, while the page's drawing commands and image
// names gather in two strings until EndPage writes them. All output goes through Put, whose byte
// count gives the offsets for the cross-reference table. A failure sets failed_, after which
// nothing more reaches the sink.
constexpr size_t kBufferBytes = 64 * 1024;

// The two objects that Finish writes last have the first numbers, so that
// every page can name its parent before the tree is written.
constexpr int32_t kCatalogObject = 1;
constexpr int32_t kPageTreeObject = 2;

// num / den rounded to the nearest, halves away from zero; den > 0.
int64_t RoundDiv(int64_t num, int64_t den) {
  // Adding half the divisor before the truncating division does the rounding: 5 / 2 gives (10 + 2)
  // / 4 = 3. A negative num is negated first, as truncation goes towards zero: -5 / 2 gives -3.
  return num >= 0 ? (2 * num + den) / (2 * den) : -((-2 * num + den) / (2 * den));
}

std::string Reference(int32_t object) { return std::to_string(object) + " 0 R"; }

}  // namespace

// A4's width, 21000, gives 5952756, which PdfNumber writes as 595.2756.
int64_t PointsOfHundredths(int64_t hundredthsOfMm) {
  // 72 points to 2540 hundredths of a millimetre.
  return RoundDiv(hundredthsOfMm * 72 * 10000, 2540);
}

int64_t PointsOfPixels(int64_t pixels, int32_t dpi) {
  // A dpi of zero or less counts as 1, so that the division holds.
  return RoundDiv(pixels * 72 * 10000, dpi > 0 ? dpi : 1);
}

std::string PdfNumber(int64_t tenThousandths) {
  const bool negative = tenThousandths < 0;
  // Negated as unsigned, since the lowest int64_t has no positive counterpart.
  const uint64_t magnitude =
      negative ? 0 - static_cast<uint64_t>(tenThousandths) : static_cast<uint64_t>(tenThousandths);
  std::string text = (negative ? "-" : "") + std::to_string(magnitude / 10000);
  uint64_t fraction = magnitude % 10000;
  if (fraction != 0) {
    char digits[8];
    // The padding keeps the fraction's leading zeros: 120050 has the fraction 50, becomes "0050",
    // loses its last zero and ends as "12.005".
    std::snprintf(digits, sizeof digits, "%04u", static_cast<unsigned>(fraction));
    std::string decimals = digits;
    while (!decimals.empty() && decimals.back() == '0') decimals.pop_back();
    text += "." + decimals;
  }
  return text == "-0" ? "0" : text;
}

// An image fills the unit square in PDF, its first row at the top; the matrix stretches that
// square to the rectangle's size in points and moves it into place.
std::string PlacementMatrix(const PdfPageSetup& page, const DeviceRect& at) {
  if (page.turned) {
    // The image's rows run up the paper from its left edge: its columns along
    // the paper's y axis, its first row nearest the paper's left edge.
    const int64_t b = PointsOfPixels(at.width, page.dpiX);
    // Negative, so that the square's top edge lands left of e. At 300 dpi with no offsets, a 300 x
    // 600 rectangle at 0, 0 gives "0 72 -144 0 144 0": the first row lies at x = 144 - 144 = 0.
    const int64_t c = -PointsOfPixels(at.height, page.dpiY);
    const int64_t e = PointsOfPixels(int64_t{page.offsetY} + at.y + at.height, page.dpiY);
    const int64_t f = PointsOfPixels(int64_t{page.offsetX} + at.x, page.dpiX);
    return "0 " + PdfNumber(b) + " " + PdfNumber(c) + " 0 " + PdfNumber(e) + " " + PdfNumber(f);
  }
  const int64_t a = PointsOfPixels(at.width, page.dpiX);
  const int64_t d = PointsOfPixels(at.height, page.dpiY);
  const int64_t e = PointsOfPixels(int64_t{page.offsetX} + at.x, page.dpiX);
  // Device y runs down and PDF y runs up, so the rectangle's bottom edge is taken from the paper's
  // height. The offsets are summed in 64 bits, where they cannot overflow.
  const int64_t f = PointsOfHundredths(page.paperHeight) -
                    PointsOfPixels(int64_t{page.offsetY} + at.y + at.height, page.dpiY);
  return PdfNumber(a) + " 0 0 " + PdfNumber(d) + " " + PdfNumber(e) + " " + PdfNumber(f);
}

struct PdfWriter::Image : Compressor::Job {
  int32_t object = 0;
  int32_t width = 0, height = 0;
  bool grey = false;
};

PdfWriter::PdfWriter(ByteSink& sink, Compressor* compressor, int level)
    : sink_(sink), level_(level), workers_(compressor) {
  offsets_.assign(kPageTreeObject + 1, 0);  // [0] unused; the two are written at Finish
}

PdfWriter::~PdfWriter() {
  // Images still in compression are the compressor's to finish; their
  // memory is freed only once it has.
  if (workers_ != nullptr)
    for (const auto& image : queued_) workers_->Wait(image.get());
}

// The number is the index of the new entry in offsets_, so the first one given out is 3.
// StartObject fills in the offset later.
int32_t PdfWriter::NewObject() {
  offsets_.push_back(0);
  return static_cast<int32_t>(offsets_.size() - 1);
}

// Must run just before the object's first byte is put, because the current offset is what the
// cross-reference table will state.
void PdfWriter::StartObject(int32_t number) {
  offsets_[static_cast<size_t>(number)] = Offset();
  Put(std::to_string(number) + " 0 obj\n");
}

void PdfWriter::Put(const char* data, size_t length) {
  if (failed_) return;
  // A large piece skips the buffer, which has to be flushed first to keep the bytes in order.
  if (length >= kBufferBytes) {
    if (!Flush()) return;
    if (!sink_.Write(data, length)) {
      failed_ = true;
      return;
    }
    written_ += length;
    return;
  }
  buffered_.append(data, length);
  if (buffered_.size() >= kBufferBytes) Flush();
}

bool PdfWriter::Flush() {
  if (failed_) return false;
  if (!buffered_.empty()) {
    if (!sink_.Write(buffered_.data(), buffered_.size())) {
      failed_ = true;
      return false;
    }
    // Counted only once the sink took the bytes; as they move from buffered_ to written_, Offset()
    // stays the same.
    written_ += buffered_.size();
    buffered_.clear();
  }
  return true;
}

bool PdfWriter::Begin() {
  try {
    buffered_.reserve(kBufferBytes);
    // The comment's bytes above 127 mark the file as binary.
    Put("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
  } catch (const std::bad_alloc&) {
    failed_ = true;
  }
  return !failed_;
}

bool PdfWriter::BeginPage(const PdfPageSetup& page) {
  if (failed_) return false;
  page_ = page;
  content_.clear();
  resources_.clear();
  pageOpen_ = true;
  return true;
}

void PdfWriter::WriteImage(Image& image) {
  // Set before anything is put, so that no part of an image that failed to compress is written.
  if (!image.ok) failed_ = true;
  StartObject(image.object);
  Put("<< /Type /XObject /Subtype /Image /Width " + std::to_string(image.width) + " /Height " +
      std::to_string(image.height) +
      (image.grey ? " /ColorSpace /DeviceGray" : " /ColorSpace /DeviceRGB") +
      " /BitsPerComponent 8 /Interpolate false /Filter /FlateDecode /Length " +
      std::to_string(image.out.size()) + " >>\nstream\n");
  Put(reinterpret_cast<const char*>(image.out.data()), image.out.size());
  Put("\nendstream\nendobj\n");
  image.out = {};
}

void PdfWriter::Drain(bool all) {
  if (workers_ == nullptr) return;
  // With four threads the limit is 5: a sixth queued image makes the caller wait for the oldest.
  // Below the limit only finished images at the head are written; one that finished behind an
  // unfinished head waits its turn, which keeps the drawing order.
  const size_t limit = all ? 0 : static_cast<size_t>(workers_->Threads()) + 1;
  while (!queued_.empty()) {
    Image* head = queued_.front().get();
    if (queued_.size() > limit) {
      workers_->Wait(head);
    } else if (!workers_->Done(head)) {
      break;
    }
    WriteImage(*head);
    queued_.pop_front();
  }
}

bool PdfWriter::DrawImage(const uint8_t* top, ptrdiff_t rowStep, int32_t width, int32_t height,
                          const DeviceRect& at) {
  if (failed_ || !pageOpen_) return false;
  // An empty image or rectangle draws nothing and is no failure.
  if (width <= 0 || height <= 0 || at.width <= 0 || at.height <= 0) return true;
  try {
    auto image = std::make_unique<Image>();
    image->width = width;
    image->height = height;
    // A band with no colour in it goes as one sample a pixel: the same
    // pixels, and a third of the data for every filter of the chain to carry.
    image->grey = AllGrey(top, rowStep, width, height);
    const size_t channels = image->grey ? 1 : 3;
    image->in.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * channels);
    // The room for the stream is made here, so that the compressing threads
    // allocate nothing.
    image->out.resize(compressBound(static_cast<uLong>(image->in.size())));
    uint8_t* out = image->in.data();
    for (int32_t row = 0; row < height; ++row) {
      const uint8_t* in = top + row * rowStep;
      if (image->grey) {
        // The three bytes are equal here, so the first stands for the pixel.
        for (int32_t i = 0; i < width; ++i, in += 3) *out++ = in[0];
        continue;
      }
      for (int32_t i = 0; i < width; ++i, in += 3, out += 3) {
        // Blue, green, red in; red, green, blue out, as DeviceRGB expects.
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
      }
    }
    // Numbered now, before compression, because the page's content and resources name the image at
    // once.
    image->object = NewObject();
    const std::string name = "/Im" + std::to_string(image->object);
    resources_ += name + " " + Reference(image->object) + " ";
    // cm multiplies into the current matrix; q and Q restore it, so that one image's placement
    // does not carry over to the next.
    content_ += "q\n" + PlacementMatrix(page_, at) + " cm\n" + name + " Do\nQ\n";
    if (workers_ != nullptr && workers_->Threads() > 0) {
      workers_->Submit(image.get());
      queued_.push_back(std::move(image));
      Drain(false);
    } else {
      Compressor::Compress(*image, workers_ != nullptr ? workers_->Level() : level_);
      WriteImage(*image);
    }
  } catch (const std::bad_alloc&) {
    failed_ = true;
  }
  return !failed_;
}

bool PdfWriter::EndPage() {
  if (failed_ || !pageOpen_) return false;
  pageOpen_ = false;
  try {
    // Every image of the page is written before the page object that refers to it, and none stays
    // queued between pages.
    Drain(true);
    const int32_t content = NewObject();
    StartObject(content);
    Put("<< /Length " + std::to_string(content_.size()) + " >>\nstream\n");
    Put(content_);
    Put("\nendstream\nendobj\n");
    const int32_t page = NewObject();
    StartObject(page);
    Put("<< /Type /Page /Parent " + Reference(kPageTreeObject) + " /MediaBox [0 0 " +
        PdfNumber(PointsOfHundredths(page_.paperWidth)) + " " +
        PdfNumber(PointsOfHundredths(page_.paperHeight)) + "] /Resources << /XObject << " +
        resources_ + ">> >> /Contents " + Reference(content) + " >>\nendobj\n");
    pages_.push_back(page);
    content_.clear();
    resources_.clear();
    // Pushes the finished page out to the sink; a failure here still keeps the page from being
    // counted below.
    Flush();
  } catch (const std::bad_alloc&) {
    failed_ = true;
  }
  if (!failed_) ++pagesEnded_;
  return !failed_;
}

bool PdfWriter::Finish() {
  try {
    Drain(true);
    pageOpen_ = false;
    StartObject(kPageTreeObject);
    std::string kids;
    for (int32_t page : pages_) kids += Reference(page) + " ";
    Put("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages_.size()) +
        " >>\nendobj\n");
    StartObject(kCatalogObject);
    Put("<< /Type /Catalog /Pages " + Reference(kPageTreeObject) + " >>\nendobj\n");
    // Taken before the table's first byte, since startxref must point at the word "xref".
    const uint64_t xref = Offset();
    Put("xref\n0 " + std::to_string(offsets_.size()) + "\n0000000000 65535 f \n");
    for (size_t i = 1; i < offsets_.size(); ++i) {
      char entry[24];
      std::snprintf(entry, sizeof entry, "%010llu 00000 n \n",
                    static_cast<unsigned long long>(offsets_[i]));
      // Each entry must be exactly 20 bytes, as readers find an object's entry by multiplying its
      // number: 10 digits, 5 digits, the letter, two separating spaces, and a space and newline at
      // the end.
      Put(entry, 20);
    }
    Put("trailer\n<< /Size " + std::to_string(offsets_.size()) + " /Root " +
        Reference(kCatalogObject) + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n");
    Flush();
  } catch (const std::bad_alloc&) {
    failed_ = true;
  }
  return !failed_;
}

bool AllGrey(const uint8_t* top, ptrdiff_t rowStep, int32_t width, int32_t height) {
  for (int32_t row = 0; row < height; ++row) {
    const uint8_t* in = top + row * rowStep;
    // Stops at the first pixel with colour; without any pixels the answer is true.
    for (int32_t i = 0; i < width; ++i, in += 3)
      if (in[0] != in[1] || in[1] != in[2]) return false;
  }
  return true;
}

}  // namespace tarnwick::cups
