// GDI of the stand-in: printer and memory DCs, documents and pages, DIB
// sections, selection and the two blits.
//
// A printer DC has the resolution and printable size of its printer, or of a
// DEVMODEW that asks for another resolution. Its page raster exists from
// StartPage to EndPage; EndPage writes it as a PNG file named after the job
// and page numbers only. Blits copy from the bitmap selected into a memory DC
// onto the open page, clipped to both; a stretch maps every destination pixel
// to the source pixel under its centre, which replicates pixels exactly for
// an integer ratio and is nearest-neighbour otherwise. Raster operations
// other than SRCCOPY, mirrored blits and blits into memory DCs are not
// modelled and fail.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <optional>
#include <string>

#include "platform/standin/model.h"
#include "platform/standin/png.h"
#include "platform/standin/text.h"

namespace tarnwick::standin::detail {
namespace {

// DIB sections beyond this many bytes fail, as they do on Windows.
constexpr int64_t kMaxDibBytes = 0x7FFFFFFF;

bool FieldPresent(const DEVMODEW& dm, size_t offset, size_t size, DWORD flag) {
  return dm.dmSize >= offset + size && dm.dmSize >= offsetof(DEVMODEW, dmFields) + sizeof(DWORD) &&
         (dm.dmFields & flag) != 0;
}

// The resolution a DEVMODEW asks for on one axis: a positive dpi value within
// range, else the printer's own.
int32_t RequestedDpi(const DEVMODEW* dm, size_t offset, DWORD flag, SHORT value, int32_t own) {
  if (dm == nullptr || !FieldPresent(*dm, offset, sizeof(SHORT), flag)) return own;
  return value > 0 && value <= kMaxPrinterDpi ? value : own;
}

int32_t Scaled(int32_t pixels, int32_t dpi, int32_t ownDpi) {
  return static_cast<int32_t>(static_cast<int64_t>(pixels) * dpi / ownDpi);
}

char16_t FoldAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? c + (u'a' - u'A') : c; }

// Driver and port names match regardless of the case of their ASCII letters;
// any other character must be the same. The configured name is UTF-8, the
// caller's UTF-16, so the comparison is made on UTF-16 units.
bool SameName(std::u16string_view given, const std::string& configured) {
  std::optional<std::u16string> wide = Utf8ToUtf16(configured);
  if (!wide || wide->size() != given.size()) return false;
  for (size_t i = 0; i < given.size(); ++i) {
    if (FoldAscii(given[i]) != FoldAscii((*wide)[i])) return false;
  }
  return true;
}

}  // namespace

HDC MakePrinterDc(int32_t printerIndex, const DEVMODEW* devMode) {
  Model& m = TheModel();
  const Printer& printer = m.config.printers[static_cast<size_t>(printerIndex)];
  Dc dc;
  dc.printer = true;
  dc.printerIndex = printerIndex;
  dc.dpiX = RequestedDpi(devMode, offsetof(DEVMODEW, dmPrintQuality), DM_PRINTQUALITY,
                         devMode ? devMode->dmPrintQuality : 0, printer.dpiX);
  dc.dpiY = RequestedDpi(devMode, offsetof(DEVMODEW, dmYResolution), DM_YRESOLUTION,
                         devMode ? devMode->dmYResolution : 0, printer.dpiY);
  dc.width = Scaled(printer.widthPx, dc.dpiX, printer.dpiX);
  dc.height = Scaled(printer.heightPx, dc.dpiY, printer.dpiY);
  if (dc.width < 1 || dc.height < 1 || dc.width > kMaxPagePixels || dc.height > kMaxPagePixels ||
      int64_t{dc.width} * dc.height > kMaxPageArea) {
    dc.dpiX = printer.dpiX;
    dc.dpiY = printer.dpiY;
    dc.width = printer.widthPx;
    dc.height = printer.heightPx;
  }
  uintptr_t handle = m.NewHandle();
  m.dcs.emplace(handle, std::move(dc));
  return reinterpret_cast<HDC>(handle);
}

namespace {

// The device name finds the printer. The driver may be left out or be the
// spooler's generic name; the port may be left out. A driver or port that
// names another than the printer's means the caller read the wrong
// names, and gets no DC.
HDC CreateDc(LPCWSTR driver, LPCWSTR device, LPCWSTR port, const DEVMODEW* devMode) {
  if (device == nullptr) return nullptr;
  int32_t index = FindPrinter(device);
  if (index < 0) return nullptr;
  const Printer& printer = TheModel().config.printers[static_cast<size_t>(index)];
  if (driver != nullptr && !SameName(driver, "winspool") && !SameName(driver, printer.driver)) {
    return nullptr;
  }
  if (port != nullptr && !SameName(port, printer.port)) return nullptr;
  return MakePrinterDc(index, devMode);
}

Dc* PrinterDc(const char* function, HDC hdc) {
  Dc* dc = TheModel().FindDc(function, hdc);
  return dc != nullptr && dc->printer ? dc : nullptr;
}

void DiscardPage(Dc& dc) {
  dc.pageOpen = false;
  dc.page = Raster{};
}

std::string PagePath(int32_t job, int32_t page) {
  namespace fs = std::filesystem;
  char name[64];
  std::snprintf(name, sizeof name, "job-%04d-page-%03d.png", job, page);
  std::error_code ignored;
  fs::path directory = fs::absolute(TheModel().config.outputDirectory, ignored);
  fs::create_directories(directory, ignored);
  return (directory / name).string();
}

// The next job's number: after this process's last job and after the highest
// job whose pages are already in the output folder, so that a new process does
// not write over the pages of an earlier one.
int32_t NextJob(int32_t lastJob) {
  namespace fs = std::filesystem;
  int32_t highest = lastJob;
  std::error_code error;
  for (fs::directory_iterator it(TheModel().config.outputDirectory, error), end;
       !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    int job = 0, page = 0, length = 0;
    // Only names as PagePath makes them: job-NNNN-page-NNN.png, wider numbers too.
    if (std::sscanf(name.c_str(), "job-%9d-page-%9d.png%n", &job, &page, &length) == 2 &&
        static_cast<size_t>(length) == name.size() && job > highest) {
      highest = job;
    }
  }
  return highest < INT32_MAX ? highest + 1 : highest;
}

// Writes the open page and closes it; the path, or empty on failure.
std::string FinishPage(Dc& dc) {
  Model& m = TheModel();
  ++dc.pagesEnded;
  std::string path = PagePath(dc.job, dc.pagesEnded);
  std::string error;
  if (!WritePagePng(path, dc.page, dc.dpiX, dc.dpiY, dc.docName, &error)) {
    std::fprintf(stderr, "tarnwick stand-in: EndPage: %s\n", error.c_str());
    path.clear();
  }
  m.pages.push_back({path, dc.job, dc.pagesEnded, dc.page.width, dc.page.height, dc.dpiX, dc.dpiY,
                     Utf16ToUtf8(dc.docName)});
  m.lastPage = std::make_unique<Raster>(std::move(dc.page));
  DiscardPage(dc);
  return path;
}

// Copies the source rectangle, scaled to the destination rectangle, onto the
// open page. Returns whether any pixel was written.
bool CopyPixels(Dc& dest, const Bitmap& source, int32_t x, int32_t y, int32_t w, int32_t h,
                int32_t sx, int32_t sy, int32_t sw, int32_t sh) {
  static const uint8_t kBlack[3] = {0, 0, 0};
  int64_t x0 = std::max<int64_t>(x, 0), x1 = std::min<int64_t>(int64_t{x} + w, dest.page.width);
  int64_t y0 = std::max<int64_t>(y, 0), y1 = std::min<int64_t>(int64_t{y} + h, dest.page.height);
  if (x0 >= x1 || y0 >= y1) return false;
  // Source column of each destination column: the pixel under its centre.
  // (2 (dx - x) + 1) < 2 w <= 2^32 and sw < 2^31, so the product fits 64 bits.
  std::vector<int64_t> columns;
  columns.reserve(static_cast<size_t>(x1 - x0));
  for (int64_t dx = x0; dx < x1; ++dx)
    columns.push_back(sx + ((2 * (dx - x) + 1) * sw) / (2 * int64_t{w}));
  bool drawn = false;
  for (int64_t dy = y0; dy < y1; ++dy) {
    int64_t row = sy + ((2 * (dy - y) + 1) * sh) / (2 * int64_t{h});
    if (row < 0 || row >= source.height) continue;
    const uint8_t* src = source.stock ? nullptr : source.Row(static_cast<int32_t>(row));
    uint8_t* out =
        const_cast<uint8_t*>(dest.page.Pixel(static_cast<int32_t>(x0), static_cast<int32_t>(dy)));
    for (int64_t column : columns) {
      if (column >= 0 && column < source.width) {
        std::memcpy(out, src ? src + static_cast<size_t>(column) * 3 : kBlack, 3);
        drawn = true;
      }
      out += 3;
    }
  }
  return drawn;
}

BOOL Blit(const char* function, HDC hdcDest, int32_t x, int32_t y, int32_t w, int32_t h, HDC hdcSrc,
          int32_t sx, int32_t sy, int32_t sw, int32_t sh, DWORD rop, bool& drawn) {
  Model& m = TheModel();
  Dc* dest = m.FindDc(function, hdcDest);
  Dc* src = m.FindDc(function, hdcSrc);
  if (dest == nullptr || src == nullptr || rop != SRCCOPY) return FALSE;
  if (w < 0 || h < 0 || sw < 0 || sh < 0 || !dest->printer || src->printer) return FALSE;
  if (w == 0 || h == 0 || sw == 0 || sh == 0 || !dest->pageOpen) return TRUE;
  drawn = CopyPixels(*dest, *m.FindBitmap(src->selected), x, y, w, h, sx, sy, sw, sh);
  return TRUE;
}

void FillDibSection(const Bitmap& bitmap, DIBSECTION& ds) {
  ds = DIBSECTION{};
  ds.dsBm.bmType = 0;
  ds.dsBm.bmWidth = bitmap.width;
  ds.dsBm.bmHeight = bitmap.height;
  ds.dsBm.bmWidthBytes = bitmap.stock ? 2 : bitmap.stride;
  ds.dsBm.bmPlanes = 1;
  ds.dsBm.bmBitsPixel = bitmap.stock ? 1 : 24;
  ds.dsBm.bmBits = bitmap.bits.get();
  ds.dsBmih = bitmap.header;
}

}  // namespace
}  // namespace tarnwick::standin::detail

using namespace tarnwick::standin;
using namespace tarnwick::standin::detail;

extern "C" HDC WINAPI CreateDCW(LPCWSTR pwszDriver, LPCWSTR pwszDevice, LPCWSTR pszPort,
                                const DEVMODEW* pdm) {
  Call call("CreateDCW");
  call.Text("driver", pwszDriver)
      .Text("device", pwszDevice)
      .Text("port", pszPort)
      .Handle("devmode", pdm);
  if (pdm != nullptr) call.Hex("dmFields", pdm->dmFields);
  HDC result = call.Failing() ? nullptr : CreateDc(pwszDriver, pwszDevice, pszPort, pdm);
  call.Handle("result", result);
  return result;
}

extern "C" HDC WINAPI CreateCompatibleDC(HDC hdc) {
  Call call("CreateCompatibleDC");
  call.Handle("hdc", hdc);
  Model& m = TheModel();
  HDC result = nullptr;
  Dc* reference = m.FindDc("CreateCompatibleDC", hdc);
  if (!call.Failing() && (hdc == nullptr || reference != nullptr)) {
    Dc dc;
    if (reference != nullptr) {
      dc.dpiX = reference->dpiX;
      dc.dpiY = reference->dpiY;
      dc.width = reference->width;
      dc.height = reference->height;
    }
    dc.selected = m.stockBitmap;
    uintptr_t handle = m.NewHandle();
    m.dcs.emplace(handle, std::move(dc));
    result = reinterpret_cast<HDC>(handle);
  }
  call.Handle("result", result);
  return result;
}

extern "C" BOOL WINAPI DeleteDC(HDC hdc) {
  Call call("DeleteDC");
  call.Handle("hdc", hdc);
  Model& m = TheModel();
  BOOL result = FALSE;
  if (Dc* dc = m.FindDc("DeleteDC", hdc)) {
    if (!dc->printer) {
      if (Bitmap* selected = m.FindBitmap(dc->selected)) selected->selectedInto = 0;
    }
    m.dcs.erase(reinterpret_cast<uintptr_t>(hdc));  // an open document is abandoned
    result = TRUE;
  }
  call.Num("result", result);
  return result;
}

extern "C" int WINAPI GetDeviceCaps(HDC hdc, int index) {
  Call call("GetDeviceCaps");
  call.Handle("hdc", hdc).Num("index", index);
  int result = 0;
  if (const Dc* dc = TheModel().FindDc("GetDeviceCaps", hdc)) {
    switch (index) {
      case HORZRES:
      case PHYSICALWIDTH: result = dc->width; break;
      case VERTRES:
      case PHYSICALHEIGHT: result = dc->height; break;
      case LOGPIXELSX: result = dc->dpiX; break;
      case LOGPIXELSY: result = dc->dpiY; break;
      default: result = 0; break;
    }
  }
  call.Num("result", result);
  return result;
}

extern "C" int WINAPI StartDocW(HDC hdc, const DOCINFOW* lpdi) {
  Call call("StartDocW");
  Model& m = TheModel();
  StartDocRecord record;
  record.hdc = hdc;
  if (lpdi != nullptr) {
    record.hasDocInfo = true;
    record.cbSize = lpdi->cbSize;
    record.docName = CopyWide(lpdi->lpszDocName);
    record.output = CopyWide(lpdi->lpszOutput);
    record.datatype = CopyWide(lpdi->lpszDatatype);
    record.fwType = lpdi->fwType;
    call.Handle("hdc", hdc).Num("cbSize", lpdi->cbSize).Text("lpszDocName", lpdi->lpszDocName);
    call.Text("lpszOutput", lpdi->lpszOutput)
        .Text("lpszDatatype", lpdi->lpszDatatype)
        .Hex("fwType", lpdi->fwType);
  } else {
    call.Handle("hdc", hdc).Handle("lpdi", nullptr);
  }
  int result = SP_ERROR;
  Dc* dc = PrinterDc("StartDocW", hdc);
  // The output file that lpszOutput may name is not used: pages go only to the
  // printer's output directory, under names the platform makes.
  if (!call.Failing() && dc != nullptr && lpdi != nullptr && !dc->inDocument) {
    dc->inDocument = true;
    dc->job = m.lastJob = NextJob(m.lastJob);
    dc->docName = lpdi->lpszDocName ? lpdi->lpszDocName : u"";
    dc->pagesEnded = 0;
    result = dc->job;
  }
  record.result = result;
  m.startDocCalls.push_back(record);
  call.Num("result", result);
  return result;
}

extern "C" int WINAPI StartPage(HDC hdc) {
  Call call("StartPage");
  call.Handle("hdc", hdc);
  int result = SP_ERROR;  // as the spooler reports a failure
  Dc* dc = PrinterDc("StartPage", hdc);
  if (!call.Failing() && dc != nullptr && dc->inDocument && !dc->pageOpen) {
    try {
      dc->page.width = dc->width;
      dc->page.height = dc->height;
      dc->page.bgr.assign(static_cast<size_t>(dc->width) * static_cast<size_t>(dc->height) * 3,
                          0xFF);
      dc->pageOpen = true;
      result = 1;
    } catch (const std::bad_alloc&) {
      DiscardPage(*dc);
    }
  }
  call.Num("result", result);
  return result;
}

extern "C" int WINAPI EndPage(HDC hdc) {
  Call call("EndPage");
  call.Handle("hdc", hdc);
  int result = SP_ERROR;  // as the spooler reports a failure
  Dc* dc = PrinterDc("EndPage", hdc);
  if (dc != nullptr && dc->pageOpen) {
    if (call.Failing()) {
      DiscardPage(*dc);  // the spooler lost the page
    } else {
      std::string path = FinishPage(*dc);
      result = path.empty() ? SP_ERROR : 1;
      call.Num("result", result).Last("file", path);
      return result;
    }
  }
  call.Num("result", result);
  return result;
}

extern "C" int WINAPI EndDoc(HDC hdc) {
  Call call("EndDoc");
  call.Handle("hdc", hdc);
  int result = SP_ERROR;  // as the spooler reports a failure
  Dc* dc = PrinterDc("EndDoc", hdc);
  if (dc != nullptr && dc->inDocument) {
    if (dc->pageOpen) DiscardPage(*dc);  // a page never ended is not printed
    dc->inDocument = false;
    result = call.Failing() ? SP_ERROR : 1;
  }
  call.Num("result", result);
  return result;
}

extern "C" HBITMAP WINAPI CreateDIBSection(HDC hdc, const BITMAPINFO* pbmi, UINT usage,
                                           void** ppvBits, HANDLE hSection, DWORD offset) {
  Call call("CreateDIBSection");
  call.Handle("hdc", hdc)
      .Handle("pbmi", pbmi)
      .Num("usage", usage)
      .Handle("hSection", hSection)
      .Num("offset", offset);
  if (ppvBits != nullptr) *ppvBits = nullptr;
  Model& m = TheModel();
  m.FindDc("CreateDIBSection",
           hdc);  // only the palette would need it: an unknown one is just counted
  HBITMAP result = nullptr;
  const BITMAPINFOHEADER* h = pbmi ? &pbmi->bmiHeader : nullptr;
  if (h != nullptr) {
    call.Num("biWidth", h->biWidth).Num("biHeight", h->biHeight).Num("biBitCount", h->biBitCount);
  }
  bool valid = h != nullptr && usage == DIB_RGB_COLORS && hSection == nullptr && h->biSize >= 40 &&
               h->biWidth > 0 && h->biHeight != 0 && h->biHeight != INT32_MIN && h->biPlanes == 1 &&
               h->biBitCount == 24 && h->biCompression == BI_RGB;
  if (!call.Failing() && valid) {
    int64_t stride = (int64_t{h->biWidth} * 3 + 3) / 4 * 4;
    int64_t rows = std::abs(int64_t{h->biHeight});
    if (stride * rows <= kMaxDibBytes) {
      Memory bits(static_cast<uint8_t*>(std::calloc(static_cast<size_t>(stride * rows), 1)));
      if (bits) {
        Bitmap bitmap;
        bitmap.width = h->biWidth;
        bitmap.height = static_cast<int32_t>(rows);
        bitmap.bottomUp = h->biHeight > 0;
        bitmap.stride = static_cast<int32_t>(stride);
        bitmap.header = *h;
        bitmap.header.biSize = sizeof(BITMAPINFOHEADER);
        bitmap.header.biSizeImage = static_cast<DWORD>(stride * rows);
        bitmap.bits = std::move(bits);
        if (ppvBits != nullptr) *ppvBits = bitmap.bits.get();
        uintptr_t handle = m.NewHandle();
        m.bitmaps.emplace(handle, std::move(bitmap));
        result = reinterpret_cast<HBITMAP>(handle);
      }
    }
  }
  call.Handle("result", result);
  return result;
}

extern "C" int WINAPI GetObjectW(HANDLE h, int c, LPVOID pv) {
  Call call("GetObjectW");
  call.Handle("h", h).Num("c", c);
  Model& m = TheModel();
  int result = 0;
  Bitmap* bitmap = m.FindBitmap(reinterpret_cast<uintptr_t>(h));
  if (bitmap == nullptr) {
    if (h != nullptr && m.dcs.count(reinterpret_cast<uintptr_t>(h)) == 0) {
      m.Invalid("GetObjectW", "unknown or deleted object", h);
    }
  } else {
    int full =
        bitmap->stock ? static_cast<int>(sizeof(BITMAP)) : static_cast<int>(sizeof(DIBSECTION));
    DIBSECTION ds;
    FillDibSection(*bitmap, ds);
    if (pv == nullptr) {
      result = full;
    } else if (c >= full) {
      std::memcpy(pv, &ds, static_cast<size_t>(full));
      result = full;
    } else if (c >= static_cast<int>(sizeof(BITMAP))) {
      std::memcpy(pv, &ds.dsBm, sizeof(BITMAP));
      result = sizeof(BITMAP);
    }
  }
  call.Num("result", result);
  return result;
}

extern "C" HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ h) {
  Call call("SelectObject");
  call.Handle("hdc", hdc).Handle("h", h);
  Model& m = TheModel();
  HGDIOBJ result = nullptr;
  Dc* dc = m.FindDc("SelectObject", hdc);
  Bitmap* bitmap = m.FindBitmap(reinterpret_cast<uintptr_t>(h));
  if (h != nullptr && bitmap == nullptr) m.Invalid("SelectObject", "not a live bitmap", h);
  uintptr_t dcHandle = reinterpret_cast<uintptr_t>(hdc);
  if (dc != nullptr && bitmap != nullptr) {
    if (dc->printer) {
      m.Invalid("SelectObject", "bitmap selected into a printer DC", h);
    } else if (dc->selected == reinterpret_cast<uintptr_t>(h)) {
      result = h;
    } else if (bitmap->selectedInto != 0) {
      m.Invalid("SelectObject", "bitmap already selected into another DC", h);
    } else {
      result = reinterpret_cast<HGDIOBJ>(dc->selected);
      if (Bitmap* previous = m.FindBitmap(dc->selected)) previous->selectedInto = 0;
      if (!bitmap->stock) bitmap->selectedInto = dcHandle;
      dc->selected = reinterpret_cast<uintptr_t>(h);
    }
  }
  call.Handle("result", result);
  return result;
}

extern "C" BOOL WINAPI DeleteObject(HGDIOBJ ho) {
  Call call("DeleteObject");
  call.Handle("ho", ho);
  Model& m = TheModel();
  BOOL result = FALSE;
  Bitmap* bitmap = m.FindBitmap(reinterpret_cast<uintptr_t>(ho));
  if (ho == nullptr) {
    result = FALSE;
  } else if (bitmap == nullptr) {
    m.Invalid("DeleteObject", "unknown or deleted object", ho);
  } else if (bitmap->stock) {
    result = TRUE;  // stock objects cannot be deleted; the call is ignored
  } else if (bitmap->selectedInto != 0) {
    m.Invalid("DeleteObject", "bitmap still selected into a DC", ho);
  } else {
    m.bitmaps.erase(reinterpret_cast<uintptr_t>(ho));
    result = TRUE;
  }
  call.Num("result", result);
  return result;
}

extern "C" BOOL WINAPI BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1,
                              DWORD rop) {
  Call call("BitBlt");
  call.Handle("hdc", hdc).Num("x", x).Num("y", y).Num("cx", cx).Num("cy", cy);
  call.Handle("hdcSrc", hdcSrc).Num("x1", x1).Num("y1", y1).Hex("rop", rop);
  BlitRecord record{false, hdc, x, y, cx, cy, hdcSrc, x1, y1, cx, cy, rop, FALSE, false};
  record.result = Blit("BitBlt", hdc, x, y, cx, cy, hdcSrc, x1, y1, cx, cy, rop, record.drawn);
  TheModel().blitCalls.push_back(record);
  call.Num("result", record.result);
  return record.result;
}

extern "C" BOOL WINAPI StretchBlt(HDC hdcDest, int xDest, int yDest, int wDest, int hDest,
                                  HDC hdcSrc, int xSrc, int ySrc, int wSrc, int hSrc, DWORD rop) {
  Call call("StretchBlt");
  call.Handle("hdcDest", hdcDest)
      .Num("xDest", xDest)
      .Num("yDest", yDest)
      .Num("wDest", wDest)
      .Num("hDest", hDest);
  call.Handle("hdcSrc", hdcSrc)
      .Num("xSrc", xSrc)
      .Num("ySrc", ySrc)
      .Num("wSrc", wSrc)
      .Num("hSrc", hSrc);
  call.Hex("rop", rop);
  BlitRecord record{true, hdcDest, xDest, yDest, wDest, hDest, hdcSrc,
                    xSrc, ySrc,    wSrc,  hSrc,  rop,   FALSE, false};
  record.result = Blit("StretchBlt", hdcDest, xDest, yDest, wDest, hDest, hdcSrc, xSrc, ySrc, wSrc,
                       hSrc, rop, record.drawn);
  TheModel().blitCalls.push_back(record);
  call.Num("result", record.result);
  return record.result;
}
