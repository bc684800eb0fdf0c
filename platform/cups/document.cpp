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

#include <memory>
#include <vector>

#include "platform/common/hooks.h"
#include "platform/common/text.h"
#include "platform/cups/cups_platform.h"

namespace tarnwick::cups {
namespace {

int32_t liveJobs = 0;

constexpr double kPointsPerInch = 72.0;
constexpr double kHundredthsPerPoint = 2540.0 / kPointsPerInch;

bool Successful(ipp_status_t status) { return status < IPP_STATUS_REDIRECTION_OTHER_SITE; }

struct SurfaceDeleter {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

// One image on the page: `pixels` shows source columns and rows from
// (column, row) on, placed so that the blit's mapping holds, clipped to the
// visible destination pixels.
struct Placed {
  Surface pixels;
  platform::BlitSpan span;
  int64_t column = 0, row = 0;
};

class CupsDocument : public platform::Document {
 public:
  CupsDocument(const platform::Dc& dc, std::string title)
      : queue_(dc.queue), title_(std::move(title)), geometry_(dc.page),
        pageWidth_(dc.paperWidth / kHundredthsPerPoint),
        pageHeight_(dc.paperHeight / kHundredthsPerPoint), copies_(dc.copies),
        collate_(dc.collate) {}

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
    // The source pixels that the visible destination pixels take.
    const int64_t column = span.SourceColumn(span.x0), lastColumn = span.SourceColumn(span.x1 - 1);
    const int64_t row = span.SourceRow(span.y0), lastRow = span.SourceRow(span.y1 - 1);
    const int width = static_cast<int>(lastColumn - column + 1);
    const int height = static_cast<int>(lastRow - row + 1);
    Surface pixels(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
    if (cairo_surface_status(pixels.get()) != CAIRO_STATUS_SUCCESS) {
      drawFailed_ = true;
      return;
    }
    cairo_surface_flush(pixels.get());
    unsigned char* data = cairo_image_surface_get_data(pixels.get());
    const int stride = cairo_image_surface_get_stride(pixels.get());
    for (int y = 0; y < height; ++y) {
      auto* out = reinterpret_cast<uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
      for (int x = 0; x < width; ++x) {
        const uint8_t* bgr =
            source.Pixel(static_cast<int32_t>(column + x), static_cast<int32_t>(row + y));
        out[x] = uint32_t{bgr[2]} << 16 | uint32_t{bgr[1]} << 8 | bgr[0];
      }
    }
    cairo_surface_mark_dirty(pixels.get());
    page_.push_back(Placed{std::move(pixels), span, column, row});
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
    ok = ok && !failed_ && Successful(status);
    // The server has the job now, or has ended it itself.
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

  static void Paint(cairo_t* cr, const Placed& image) {
    const platform::BlitSpan& s = image.span;
    cairo_save(cr);
    cairo_rectangle(cr, s.x0, s.y0, s.x1 - s.x0, s.y1 - s.y0);
    cairo_clip(cr);
    // Source column c covers [x + (c - sx) w / sw, ...): the image's first
    // column is image.column.
    const double scaleX = static_cast<double>(s.w) / s.sw;
    const double scaleY = static_cast<double>(s.h) / s.sh;
    cairo_translate(cr, s.x + (image.column - s.sx) * scaleX, s.y + (image.row - s.sy) * scaleY);
    cairo_scale(cr, scaleX, scaleY);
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

int32_t LiveJobs() { return liveJobs; }

}  // namespace tarnwick::cups

namespace tarnwick::platform {

std::unique_ptr<Document> StartDocument(Dc& dc, const std::u16string& name) {
  auto document = std::make_unique<cups::CupsDocument>(dc, Utf16ToUtf8(name));
  if (!document->Create(dc.media)) return nullptr;
  return document;
}

}  // namespace tarnwick::platform
