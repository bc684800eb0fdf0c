// Documents of the platform over CUPS: one CUPS job per document, its pages
// streamed to the server as one PDF document, each page when it ends.
//
// StartDocW creates the job (titled with the document name), so that a queue
// that refuses jobs fails there. Until a page ends nothing is sent; the first
// EndPage starts the job's one PDF document and every EndPage then writes its
// page through cairo's PDF stream straight into the request. EndDoc finishes
// the PDF and the request and reports what the server said of the document;
// a document without pages cancels its job, since there is nothing to print.
// A document abandoned (its DC deleted, or EndDoc injected to fail) cancels
// its job.
//
// A page is kept as the images placed on it, each the part of a band that
// the printable area shows at the band's own (scaled) size, never as a raster
// of the page: its memory grows with the images, not with the paper. At
// EndPage each image is painted at its device position, magnified by the
// blit's ratio with nearest-neighbour filtering, clipped to its visible
// pixels; the page's user space is the device pixel grid at the queue's
// resolution, offset by the margins on the paper. The job asks for the
// queue's own resolution (the PPD option Resolution) and no scaling, so that
// every image pixel lands on whole device pixels.
#include <cairo-pdf.h>
#include <cairo.h>
#include <cups/cups.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

#include "tests/standin/win32/hooks.h"
#include "tests/standin/win32/text.h"
#include "platform/cups/cups_platform.h"

namespace tarnwick::cups {
namespace {

int32_t liveJobs = 0;

constexpr double kPointsPerInch = 72.0;

// The last device pixel of the printable area on which an image may begin
// and still be drawn: a quarter point more than the half point before the
// page's far edge in which cairo drops images (PaintFarEdges()).
int64_t LatestStart(double pageSide, int32_t dpi, int32_t offset) {
  return static_cast<int64_t>(std::floor((pageSide - 0.75) * dpi / kPointsPerInch)) - offset;
}

// The PDF page's side in whole points: the paper's device pixels, rounded up
// to the point. cairo bounds what it draws by the page's whole points (a page
// of 594.99 points cuts an image at 594), and the PPD sizes that CUPS keeps
// in hundredths of a millimetre are whole points to begin with.
double PageSide(int32_t pixels, int32_t dpi) {
  return static_cast<double>((int64_t{pixels} * 72 + dpi - 1) / dpi);
}

bool Successful(ipp_status_t status) { return status < IPP_STATUS_REDIRECTION_OTHER_SITE; }

struct SurfaceDeleter {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

// One image on the page: source pixels from (column, row) on, whose top left
// lands on device pixel (x, y) and each of which covers scaleX x scaleY device
// pixels. `clip` is set only for a ratio that is not a whole number, which
// the library never asks for: then the blit's visible part is its clip.
struct Placed {
  Surface pixels;
  double x = 0, y = 0, scaleX = 1, scaleY = 1;
  bool clip = false;
  platform::BlitSpan span;
};

class CupsDocument : public platform::Document {
 public:
  CupsDocument(const platform::Dc& dc, std::string title)
      : queue_(dc.queue), title_(std::move(title)), geometry_(dc.page),
        pageWidth_(PageSide(dc.page.physicalWidth, dc.page.dpiX)),
        pageHeight_(PageSide(dc.page.physicalHeight, dc.page.dpiY)), copies_(dc.copies),
        collate_(dc.collate), latestX_(LatestStart(pageWidth_, dc.page.dpiX, dc.page.offsetX)),
        latestY_(LatestStart(pageHeight_, dc.page.dpiY, dc.page.offsetY)) {}

  ~CupsDocument() override { Abandon(); }

  // Connects and creates the job; false when the queue is gone or refuses it.
  bool Create(const std::string& media) {
    std::string queue = queue_, instance;
    if (size_t slash = queue_.find('/'); slash != std::string::npos) {
      queue = queue_.substr(0, slash);
      instance = queue_.substr(slash + 1);
    }
    {
      ServerConnection server;
      if (server.http == nullptr) return false;
      dest_ = cupsGetNamedDest(server.http, queue.c_str(),
                               instance.empty() ? nullptr : instance.c_str());
    }
    if (dest_ == nullptr) return false;
    http_ =
        cupsConnectDest(dest_, CUPS_DEST_FLAGS_NONE, 30000, nullptr, nullptr, 0, nullptr, nullptr);
    if (http_ == nullptr) return false;
    CountConnection(1);
    info_ = cupsCopyDestInfo(http_, dest_);
    if (info_ == nullptr) return false;

    cups_option_t* options = nullptr;
    int count = 0;
    count = cupsAddOption("print-scaling", "none", count, &options);
    std::string resolution =
        geometry_.dpiX == geometry_.dpiY
            ? std::to_string(geometry_.dpiX) + "dpi"
            : std::to_string(geometry_.dpiX) + "x" + std::to_string(geometry_.dpiY) + "dpi";
    count = cupsAddOption("Resolution", resolution.c_str(), count, &options);
    if (!media.empty()) count = cupsAddOption("media", media.c_str(), count, &options);
    if (copies_ > 1) {
      count = cupsAddOption("copies", std::to_string(copies_).c_str(), count, &options);
      count = cupsAddOption(
          "multiple-document-handling",
          collate_ ? "separate-documents-collated-copies" : "separate-documents-uncollated-copies",
          count, &options);
    }
    ipp_status_t status =
        cupsCreateDestJob(http_, dest_, info_, &job_, title_.c_str(), count, options);
    cupsFreeOptions(count, options);
    if (!Successful(status) || job_ <= 0) {
      job_ = 0;
      return false;
    }
    ++liveJobs;
    return true;
  }

  int32_t Job() const override { return job_; }

  bool StartPage() override {
    page_.clear();
    return true;
  }

  void Draw(const platform::Bitmap& source, const platform::BlitSpan& span) override {
    const bool whole = span.w % span.sw == 0 && span.h % span.sh == 0;
    if (!whole) {
      // The source pixels that the visible destination pixels take, clipped.
      const int64_t column = span.SourceColumn(span.x0), row = span.SourceRow(span.y0);
      const double scaleX = static_cast<double>(span.w) / span.sw;
      const double scaleY = static_cast<double>(span.h) / span.sh;
      const Run across{column, span.SourceColumn(span.x1 - 1) - column + 1, 0, 0};
      const Run along{row, span.SourceRow(span.y1 - 1) - row + 1, 0, 0};
      Keep(source, span, across, along, span.x + (column - span.sx) * scaleX,
           span.y + (row - span.sy) * scaleY, scaleX, scaleY, true);
      return;
    }
    const int64_t factorX = span.w / span.sw, factorY = span.h / span.sh;
    for (const Run& across : Runs(span.x, factorX, span.sx, span.x0, span.x1)) {
      for (const Run& along : Runs(span.y, factorY, span.sy, span.y0, span.y1)) {
        Keep(source, span, across, along);
      }
    }
  }

  bool EndPage(std::string*) override {
    bool ok = !drawFailed_ && Begin();
    if (ok) {
      cairo_pdf_surface_set_size(pdf_.get(), pageWidth_, pageHeight_);
      cairo_t* cr = cairo_create(pdf_.get());
      // User space: device pixels of the printable area.
      cairo_scale(cr, kPointsPerInch / geometry_.dpiX, kPointsPerInch / geometry_.dpiY);
      cairo_translate(cr, geometry_.offsetX, geometry_.offsetY);
      for (const Placed& image : page_) Paint(cr, image);
      PaintFarEdges(cr);
      cairo_show_page(cr);
      cairo_destroy(cr);
      ok = cairo_surface_status(pdf_.get()) == CAIRO_STATUS_SUCCESS && !sendFailed_;
      pagesSent_ += ok ? 1 : 0;
    }
    DiscardPage();
    if (!ok) failed_ = true;
    return ok;
  }

  void DiscardPage() override {
    page_.clear();
    drawFailed_ = false;
  }

  bool Finish() override {
    if (job_ == 0) return false;
    if (pagesSent_ == 0 && pdf_ == nullptr) {
      // Nothing to print: the job goes, and the document counts as printed.
      Abandon();
      return !failed_;
    }
    cairo_surface_finish(pdf_.get());
    bool ok = cairo_surface_status(pdf_.get()) == CAIRO_STATUS_SUCCESS && !sendFailed_;
    pdf_.reset();
    ipp_status_t status = cupsFinishDestDocument(http_, dest_, info_);
    // A refused document leaves its job waiting for one: the job goes.
    if (!Successful(status)) cupsCancelDestJob(http_, dest_, job_);
    ok = ok && !failed_ && Successful(status);
    job_ = 0;
    --liveJobs;
    Close();
    return ok;
  }

 private:
  // Starts the job's PDF document, once.
  bool Begin() {
    if (pdf_ != nullptr) return true;
    if (job_ == 0 || failed_) return false;
    http_status_t status = cupsStartDestDocument(http_, dest_, info_, job_, title_.c_str(),
                                                 CUPS_FORMAT_PDF, 0, nullptr, 1);
    if (status != HTTP_STATUS_CONTINUE) return false;
    pdf_.reset(cairo_pdf_surface_create_for_stream(Write, this, pageWidth_, pageHeight_));
    return cairo_surface_status(pdf_.get()) == CAIRO_STATUS_SUCCESS;
  }

  static cairo_status_t Write(void* closure, const unsigned char* data, unsigned int length) {
    auto* self = static_cast<CupsDocument*>(closure);
    if (!self->sendFailed_ && cupsWriteRequestData(self->http_, reinterpret_cast<const char*>(data),
                                                   length) != HTTP_STATUS_CONTINUE) {
      self->sendFailed_ = true;
    }
    return self->sendFailed_ ? CAIRO_STATUS_WRITE_ERROR : CAIRO_STATUS_SUCCESS;
  }

  // Keeps a copy of the pixels of one run across and one along, to paint at
  // EndPage at the runs' device position and scale.
  void Keep(const platform::Bitmap& source, const platform::BlitSpan& span, const Run& across,
            const Run& along) {
    Keep(source, span, across, along, static_cast<double>(across.device),
         static_cast<double>(along.device), static_cast<double>(across.size / across.count),
         static_cast<double>(along.size / along.count), false);
  }

  void Keep(const platform::Bitmap& source, const platform::BlitSpan& span, const Run& across,
            const Run& along, double x, double y, double scaleX, double scaleY, bool clip) {
    const auto width = static_cast<int>(across.count), height = static_cast<int>(along.count);
    Surface pixels(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
    if (cairo_surface_status(pixels.get()) != CAIRO_STATUS_SUCCESS) {
      drawFailed_ = true;
      return;
    }
    cairo_surface_flush(pixels.get());
    unsigned char* data = cairo_image_surface_get_data(pixels.get());
    const int stride = cairo_image_surface_get_stride(pixels.get());
    for (int j = 0; j < height; ++j) {
      auto* out = reinterpret_cast<uint32_t*>(data + static_cast<ptrdiff_t>(j) * stride);
      const auto sourceRow = static_cast<int32_t>(along.source + j);
      for (int i = 0; i < width; ++i) {
        const uint8_t* bgr = source.Pixel(static_cast<int32_t>(across.source + i), sourceRow);
        out[i] = uint32_t{bgr[2]} << 16 | uint32_t{bgr[1]} << 8 | bgr[0];
      }
    }
    cairo_surface_mark_dirty(pixels.get());
    try {
      page_.push_back(Placed{std::move(pixels), x, y, scaleX, scaleY, clip, span});
    } catch (const std::bad_alloc&) {
      drawFailed_ = true;
    }
  }

  // cairo 1.16's PDF surface drops an image that begins within the last half
  // point before the page's far edge, as it rounds the image's bounds to
  // whole points; a band cut at the edge of the printable area leaves such
  // images there. So when one begins beyond latestX_ (latestY_), the strip
  // from there to the printable area's right (bottom) edge is painted again
  // as one image that begins early enough, its pixels those of the page's
  // images as they are painted: the same pixels, and the dropped ones.
  void PaintFarEdges(cairo_t* cr) {
    bool right = false, bottom = false;
    for (const Placed& image : page_) {
      right = right || image.x > latestX_;
      bottom = bottom || image.y > latestY_;
    }
    const int64_t width = geometry_.width, height = geometry_.height;
    const int64_t fromX = std::max<int64_t>(0, latestX_), fromY = std::max<int64_t>(0, latestY_);
    if (right && fromX < width) PaintStrip(cr, fromX, 0, width - fromX, height);
    if (bottom && fromY < height) PaintStrip(cr, 0, fromY, width, height - fromY);
  }

  // Device pixels [x, x + width) x [y, y + height) as the page's images make them.
  void PaintStrip(cairo_t* cr, int64_t x, int64_t y, int64_t width, int64_t height) {
    Surface strip(cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(width),
                                             static_cast<int>(height)));
    if (cairo_surface_status(strip.get()) != CAIRO_STATUS_SUCCESS) {
      drawFailed_ = true;
      return;
    }
    cairo_surface_flush(strip.get());
    unsigned char* data = cairo_image_surface_get_data(strip.get());
    const int stride = cairo_image_surface_get_stride(strip.get());
    for (int64_t j = 0; j < height; ++j) {
      auto* row = reinterpret_cast<uint32_t*>(data + j * stride);
      std::fill(row, row + width, 0xFFFFFFu);
    }
    for (const Placed& image : page_) {
      cairo_surface_t* pixels = image.pixels.get();
      const int w = cairo_image_surface_get_width(pixels),
                h = cairo_image_surface_get_height(pixels);
      const unsigned char* in = cairo_image_surface_get_data(pixels);
      const int inStride = cairo_image_surface_get_stride(pixels);
      // The device pixels whose centres the image covers, within the strip
      // (and its blit's visible part, for the one kind that is clipped).
      double left = image.x, top = image.y;
      double right = image.x + w * image.scaleX, bottom = image.y + h * image.scaleY;
      if (image.clip) {
        left = std::max<double>(left, image.span.x0), top = std::max<double>(top, image.span.y0);
        right = std::min<double>(right, image.span.x1);
        bottom = std::min<double>(bottom, image.span.y1);
      }
      const int64_t x0 = std::max<int64_t>(x, static_cast<int64_t>(std::ceil(left - 0.5)));
      const int64_t x1 = std::min<int64_t>(x + width, static_cast<int64_t>(std::ceil(right - 0.5)));
      const int64_t y0 = std::max<int64_t>(y, static_cast<int64_t>(std::ceil(top - 0.5)));
      const int64_t y1 =
          std::min<int64_t>(y + height, static_cast<int64_t>(std::ceil(bottom - 0.5)));
      for (int64_t py = y0; py < y1; ++py) {
        const auto sy =
            std::min<int64_t>(h - 1, static_cast<int64_t>((py + 0.5 - image.y) / image.scaleY));
        const auto* src = reinterpret_cast<const uint32_t*>(in + sy * inStride);
        auto* out = reinterpret_cast<uint32_t*>(data + (py - y) * stride);
        for (int64_t px = x0; px < x1; ++px) {
          const auto sx =
              std::min<int64_t>(w - 1, static_cast<int64_t>((px + 0.5 - image.x) / image.scaleX));
          out[px - x] = src[sx];
        }
      }
    }
    cairo_surface_mark_dirty(strip.get());
    cairo_save(cr);
    cairo_translate(cr, static_cast<double>(x), static_cast<double>(y));
    cairo_set_source_surface(cr, strip.get(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_paint(cr);
    cairo_restore(cr);
  }

  static void Paint(cairo_t* cr, const Placed& image) {
    cairo_save(cr);
    if (image.clip) {
      const platform::BlitSpan& s = image.span;
      cairo_rectangle(cr, s.x0, s.y0, s.x1 - s.x0, s.y1 - s.y0);
      cairo_clip(cr);
    }
    cairo_translate(cr, image.x, image.y);
    cairo_scale(cr, image.scaleX, image.scaleY);
    cairo_set_source_surface(cr, image.pixels.get(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_paint(cr);
    cairo_restore(cr);
  }

  // Ends whatever is still open: the PDF, the request, the job, the connection.
  void Abandon() {
    if (pdf_ != nullptr) {
      // The request is cut off mid-document; the server drops what it got.
      sendFailed_ = true;
      pdf_.reset();
      Close();
    }
    if (job_ != 0) {
      if (http_ != nullptr) {
        cupsCancelDestJob(http_, dest_, job_);
      } else {
        ServerConnection server;
        std::string queue = queue_.substr(0, queue_.find('/'));
        if (server.http != nullptr) cupsCancelJob2(server.http, queue.c_str(), job_, 0);
      }
      job_ = 0;
      --liveJobs;
    }
    Close();
  }

  void Close() {
    if (info_ != nullptr) cupsFreeDestInfo(info_);
    info_ = nullptr;
    if (http_ != nullptr) {
      httpClose(http_);
      CountConnection(-1);
    }
    http_ = nullptr;
    if (dest_ != nullptr) cupsFreeDests(1, dest_);
    dest_ = nullptr;
  }

  std::string queue_;
  std::string title_;
  platform::PageGeometry geometry_;
  double pageWidth_, pageHeight_;  // points
  int32_t copies_;
  bool collate_;
  int64_t latestX_, latestY_;  // the last device pixels that a painted image may begin on
  cups_dest_t* dest_ = nullptr;
  http_t* http_ = nullptr;
  cups_dinfo_t* info_ = nullptr;
  int job_ = 0;
  Surface pdf_;
  std::vector<Placed> page_;
  int32_t pagesSent_ = 0;
  bool drawFailed_ = false;  // an image of the open page could not be kept
  bool sendFailed_ = false;  // the server stopped taking the document
  bool failed_ = false;      // a page was lost: the document is not whole
};

}  // namespace

std::vector<Run> Runs(int64_t origin, int64_t factor, int64_t firstSource, int64_t from,
                      int64_t to) {
  auto start = [&](int64_t source) { return origin + (source - firstSource) * factor; };
  const int64_t first = firstSource + (from - origin) / factor;
  const int64_t last = firstSource + (to - 1 - origin) / factor;
  std::vector<Run> runs;
  int64_t wholeFrom = first, wholeTo = last + 1;
  if (start(first) < from || first == last) {
    const int64_t end = std::min(start(first) + factor, to);
    runs.push_back({first, 1, from, end - from});
    wholeFrom = first + 1;
  }
  if (wholeFrom <= last && start(last) + factor > to) wholeTo = last;
  if (wholeFrom < wholeTo)
    runs.push_back(
        {wholeFrom, wholeTo - wholeFrom, start(wholeFrom), (wholeTo - wholeFrom) * factor});
  if (wholeTo == last && wholeFrom <= last)
    runs.push_back({last, 1, start(last), to - start(last)});
  return runs;
}

int32_t LiveJobs() { return liveJobs; }

}  // namespace tarnwick::cups

namespace tarnwick::platform {

std::unique_ptr<Document> StartDocument(Dc& dc, const std::u16string& name) {
  auto document = std::make_unique<cups::CupsDocument>(dc, Utf16ToUtf8(name));
  if (!document->Create(dc.media)) return nullptr;
  return document;
}

}  // namespace tarnwick::platform
