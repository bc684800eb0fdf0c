// GDI of the Linux platforms: printer and memory DCs, documents and pages,
// DIB sections, selection and the two blits.
//
// A printer DC has the page geometry that its platform gave it; its document
// and pages are the platform's (hooks.h). Blits copy from the bitmap selected
// into a memory DC onto the open page, clipped to both; a stretch maps every
// destination pixel to the source pixel under its centre, which replicates
// pixels exactly for an integer ratio and is nearest-neighbour otherwise.
// Raster operations other than SRCCOPY, mirrored blits and blits into memory
// DCs are not modelled and fail.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "tests/standin/win32/hooks.h"
#include "tests/standin/win32/text.h"

namespace tarnwick::platform {
namespace {

// DIB sections beyond this many bytes fail, as they do on Windows.
constexpr int64_t kMaxDibBytes = 0x7FFFFFFF;

// Null covers three cases: a null handle, an unknown one, which FindDc has already counted as
// invalid, and a memory DC, which is not counted. The document and page calls answer all three
// with SP_ERROR.
Dc* PrinterDc(const char* function, HDC hdc) {
  Dc* dc = TheModel().FindDc(function, hdc);
  return dc != nullptr && dc->printer ? dc : nullptr;
}

// Shared by EndPage, when a failure is injected, and EndDoc. The document is told only while a
// page is open, and the flag is cleared either way, so a second call does nothing.
void DiscardPage(Dc& dc) {
  if (dc.pageOpen && dc.document) dc.document->DiscardPage();
  dc.pageOpen = false;
}

// The part of the destination rectangle that lands on the printable area and
// takes its pixels from inside the source bitmap. The source pixel of a
// destination pixel never decreases along a row or a column, so the pixels
// with a source inside the bitmap are one run on each axis.
bool Visible(const Dc& dest, const Bitmap& source, BlitSpan& span) {
  // The rectangle is first clipped to the page, then trimmed where its source falls outside the
  // bitmap. With x = 0, w = 4, sx = -1 and sw = 2, columns 0 and 1 map to source -1 and columns 2
  // and 3 to source 0, so x0 moves up to 2.
  int64_t x0 = std::max<int64_t>(span.x, 0);
  // The sum is taken in 64 bits because x + w can exceed the 32-bit range for a rectangle far to
  // the right.
  int64_t x1 = std::min<int64_t>(int64_t{span.x} + span.w, dest.page.width);
  int64_t y0 = std::max<int64_t>(span.y, 0);
  int64_t y1 = std::min<int64_t>(int64_t{span.y} + span.h, dest.page.height);
  while (x0 < x1 && span.SourceColumn(x0) < 0) ++x0;
  while (x0 < x1 && span.SourceColumn(x1 - 1) >= source.width) --x1;
  while (y0 < y1 && span.SourceRow(y0) < 0) ++y0;
  while (y0 < y1 && span.SourceRow(y1 - 1) >= source.height) --y1;
  // Nothing is left on one axis. The span's clipped bounds stay unset, and Blit still reports
  // success without drawing.
  if (x0 >= x1 || y0 >= y1) return false;
  span.x0 = static_cast<int32_t>(x0);
  span.x1 = static_cast<int32_t>(x1);
  span.y0 = static_cast<int32_t>(y0);
  span.y1 = static_cast<int32_t>(y1);
  return true;
}

// Common work of BitBlt and StretchBlt. The return value says whether the call was accepted, while
// `drawn` becomes true only when pixels were handed to the document. An accepted blit that lies
// wholly off the page returns TRUE and leaves `drawn` alone.
BOOL Blit(const char* function, HDC hdcDest, int32_t x, int32_t y, int32_t w, int32_t h, HDC hdcSrc,
          int32_t sx, int32_t sy, int32_t sw, int32_t sh, DWORD rop, bool& drawn) {
  Model& m = TheModel();
  // Both handles are looked up before anything is judged, so a call with two unknown DCs counts
  // two invalid uses.
  Dc* dest = m.FindDc(function, hdcDest);
  Dc* src = m.FindDc(function, hdcSrc);
  if (dest == nullptr || src == nullptr || rop != SRCCOPY) return FALSE;
  if (w < 0 || h < 0 || sw < 0 || sh < 0 || !dest->printer || src->printer) return FALSE;
  // Empty rectangles must stop here, since SourceColumn and SourceRow divide by twice the
  // destination width and height. A blit with no page open also succeeds and draws nothing.
  if (w == 0 || h == 0 || sw == 0 || sh == 0 || !dest->pageOpen) return TRUE;
  // The lookup is dereferenced without a test because a memory DC keeps a live bitmap: it starts
  // with the stock one, and DeleteObject erases neither the stock bitmap nor one that is selected.
  const Bitmap& source = *m.FindBitmap(src->selected);
  BlitSpan span;
  // The span keeps the whole rectangles, not the clipped ones, because the mapping is defined on
  // them. Stretching 100 source columns to 300 from x = 0, column 4 takes source column (2 * 4 +
  // 1) * 100 / 600 = 1, however much of the left edge is clipped.
  span.x = x, span.y = y, span.w = w, span.h = h;
  span.sx = sx, span.sy = sy, span.sw = sw, span.sh = sh;
  if (Visible(*dest, source, span)) {
    dest->document->Draw(source, span);
    drawn = true;
  }
  return TRUE;
}

// GetObjectW's answer is built here in full, and the caller copies all of it or only the leading
// dsBm. The stock bitmap is described as monochrome, one bit per pixel in rows of two bytes, and
// every other bitmap as 24-bit.
void FillDibSection(const Bitmap& bitmap, DIBSECTION& ds) {
  // Clearing the structure first leaves the fields not set below, such as the section handle and
  // offset, at zero.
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
}  // namespace tarnwick::platform

using namespace tarnwick::platform;

extern "C" HDC WINAPI CreateDCW(LPCWSTR pwszDriver, LPCWSTR pwszDevice, LPCWSTR pszPort,
                                const DEVMODEW* pdm) {
  Call call("CreateDCW");
  call.Text("driver", pwszDriver)
      .Text("device", pwszDevice)
      .Text("port", pszPort)
      .Handle("devmode", pdm);
  if (pdm != nullptr) call.Hex("dmFields", pdm->dmFields);
  // An injected failure never reaches the platform, so no printer is opened for it.
  HDC result = call.Failing() ? nullptr : CreatePrinterDc(pwszDriver, pwszDevice, pszPort, pdm);
  call.Handle("result", result);
  return result;
}

extern "C" HDC WINAPI CreateCompatibleDC(HDC hdc) {
  Call call("CreateCompatibleDC");
  call.Handle("hdc", hdc);
  Model& m = TheModel();
  HDC result = nullptr;
  Dc* reference = m.FindDc("CreateCompatibleDC", hdc);
  // FindDc gives null for a null handle and for an unknown one alike, so hdc is tested by itself:
  // null is a valid request, an unknown DC fails the call.
  if (!call.Failing() && (hdc == nullptr || reference != nullptr)) {
    Dc dc;
    // With the geometry copied, GetDeviceCaps answers for the memory DC as it does for its
    // reference. Without a reference the default geometry stays.
    if (reference != nullptr) dc.page = reference->page;
    // One stock bitmap serves all memory DCs, so its selectedInto is not set here.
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
      // The bitmap outlives the DC. Without this reset it would still name the deleted DC, and
      // both SelectObject into another DC and DeleteObject would refuse it.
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
  // Memory DCs are answered too. An unknown DC and an index not listed below both give 0, but only
  // the unknown DC is counted as invalid.
  if (const Dc* dc = TheModel().FindDc("GetDeviceCaps", hdc)) {
    const PageGeometry& g = dc->page;
    switch (index) {
      case HORZRES: result = g.width; break;
      case VERTRES: result = g.height; break;
      case PHYSICALWIDTH: result = g.physicalWidth; break;
      case PHYSICALHEIGHT: result = g.physicalHeight; break;
      case PHYSICALOFFSETX: result = g.offsetX; break;
      case PHYSICALOFFSETY: result = g.offsetY; break;
      case LOGPIXELSX: result = g.dpiX; break;
      case LOGPIXELSY: result = g.dpiY; break;
      default: result = 0; break;
    }
  }
  call.Num("result", result);
  return result;
}

extern "C" int WINAPI StartDocW(HDC hdc, const DOCINFOW* lpdi) {
  Call call("StartDocW");
  Model& m = TheModel();
  // The record is filled before any check, so refused calls and calls with a null lpdi also appear
  // in StartDocCalls.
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
  // The output file that lpszOutput may name is not used: pages go only where
  // the platform sends them.
  if (!call.Failing() && dc != nullptr && lpdi != nullptr && !dc->inDocument) {
    std::u16string name = lpdi->lpszDocName ? lpdi->lpszDocName : u"";
    if (std::unique_ptr<Document> document = StartDocument(*dc, name)) {
      dc->document = std::move(document);
      dc->inDocument = true;
      // EndDoc destroys the document but leaves this copy of the job number in the DC.
      dc->job = dc->document->Job();
      dc->docName = std::move(name);
      // A DC can run several documents one after another, and the count starts again with each.
      dc->pagesEnded = 0;
      // An answer set by AnswerStartDocWith replaces only the returned number. The document is
      // open and dc->job holds the real job even when that answer is an error.
      result = m.startDocAnswer.value_or(dc->job);
    }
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
  // The platform is asked last, and only when a document is open without an open page. A second
  // StartPage before EndPage therefore fails and leaves the first page open.
  if (!call.Failing() && dc != nullptr && dc->inDocument && !dc->pageOpen &&
      dc->document->StartPage()) {
    dc->pageOpen = true;
    result = 1;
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
      // The page is not counted in pagesEnded, but the document stays open, so the caller can
      // still start another page or end the document.
      DiscardPage(*dc);  // the spooler lost the page
    } else {
      std::string file;
      // The count and the flag change before the platform answers. A page that it refuses is
      // counted too and is no longer open, so EndPage cannot be repeated for it.
      ++dc->pagesEnded;
      dc->pageOpen = false;
      result = dc->document->EndPage(&file) ? 1 : SP_ERROR;
      // This path logs its own result and returns early because the file name must come last on
      // the trace line, where Last writes it without quotes.
      call.Num("result", result);
      if (!file.empty()) call.Last("file", file);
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
    DiscardPage(*dc);  // a page never ended is not printed
    dc->inDocument = false;
    // An injected failure stands for a spooler that lost the job: abandoned.
    bool finished = !call.Failing() && dc->document->Finish();
    // The document goes on success and failure alike, which leaves the DC ready for another
    // StartDocW. If Finish was skipped, destroying it is what abandons the job.
    dc->document.reset();
    result = finished ? 1 : SP_ERROR;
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
  // Cleared before any check, so a caller that looks only at the pointer sees null on every
  // failure.
  if (ppvBits != nullptr) *ppvBits = nullptr;
  Model& m = TheModel();
  m.FindDc("CreateDIBSection",
           hdc);  // only the palette would need it: an unknown one is just counted
  HBITMAP result = nullptr;
  const BITMAPINFOHEADER* h = pbmi ? &pbmi->bmiHeader : nullptr;
  if (h != nullptr) {
    call.Num("biWidth", h->biWidth).Num("biHeight", h->biHeight).Num("biBitCount", h->biBitCount);
  }
  // Only uncompressed 24-bit bitmaps that are not backed by a file mapping are accepted. INT32_MIN
  // is excluded because its absolute value does not fit the 32-bit height stored below.
  bool valid = h != nullptr && usage == DIB_RGB_COLORS && hSection == nullptr && h->biSize >= 40 &&
               h->biWidth > 0 && h->biHeight != 0 && h->biHeight != INT32_MIN && h->biPlanes == 1 &&
               h->biBitCount == 24 && h->biCompression == BI_RGB;
  if (!call.Failing() && valid) {
    // Rows are padded to a multiple of four bytes: a width of 5 needs 15 bytes, and (15 + 3) / 4 *
    // 4 = 16.
    int64_t stride = (int64_t{h->biWidth} * 3 + 3) / 4 * 4;
    int64_t rows = std::abs(int64_t{h->biHeight});
    if (stride * rows <= kMaxDibBytes) {
      // Zeroed memory makes a fresh bitmap black.
      Memory bits(static_cast<uint8_t*>(std::calloc(static_cast<size_t>(stride * rows), 1)));
      if (bits) {
        Bitmap bitmap;
        bitmap.width = h->biWidth;
        bitmap.height = static_cast<int32_t>(rows);
        // The sign of biHeight gives the row order in memory, and the height itself is kept
        // positive. Bitmap::Row turns the order back into rows counted from the top.
        bitmap.bottomUp = h->biHeight > 0;
        bitmap.stride = static_cast<int32_t>(stride);
        bitmap.header = *h;
        // The caller's header may be a longer variant and its biSizeImage may be zero. The stored
        // copy has the plain size and the computed byte count, which GetObjectW then reports.
        bitmap.header.biSize = sizeof(BITMAPINFOHEADER);
        bitmap.header.biSizeImage = static_cast<DWORD>(stride * rows);
        bitmap.bits = std::move(bits);
        // Read before the bitmap is moved into the table. The move passes on ownership without
        // moving the pixels, so the address stays good until the bitmap is erased.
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
    // A live DC is a known object without a description here: the result is 0 and no invalid use
    // is counted.
    if (h != nullptr && m.dcs.count(reinterpret_cast<uintptr_t>(h)) == 0) {
      m.Invalid("GetObjectW", "unknown or deleted object", h);
    }
  } else {
    // The sizes are cast to int so that the comparisons with c stay signed and a negative c is too
    // small rather than huge. The returned size also tells a stock bitmap from a DIB section.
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
      // A buffer too small for a DIBSECTION but large enough for a BITMAP gets just that part.
      // Anything smaller is left untouched and the result is 0.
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
      // Selecting the bitmap that is already selected changes nothing and returns it as the
      // previous object.
      result = h;
    } else if (bitmap->selectedInto != 0) {
      m.Invalid("SelectObject", "bitmap already selected into another DC", h);
    } else {
      // The old handle is returned so that the caller can select it back, which it must do before
      // it can delete the new bitmap while this DC lives.
      result = reinterpret_cast<HGDIOBJ>(dc->selected);
      if (Bitmap* previous = m.FindBitmap(dc->selected)) previous->selectedInto = 0;
      // The stock bitmap is never marked as taken. If it were, only one memory DC at a time could
      // have it selected back.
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
    // DC handles end here as well, because only the bitmap table is searched.
    m.Invalid("DeleteObject", "unknown or deleted object", ho);
  } else if (bitmap->stock) {
    result = TRUE;  // stock objects cannot be deleted; the call is ignored
  } else if (bitmap->selectedInto != 0) {
    // Refusing keeps the bitmap that Blit will look up through the DC. It has to be deselected
    // first, or its DC deleted.
    m.Invalid("DeleteObject", "bitmap still selected into a DC", ho);
  } else {
    // This frees the pixels too, so the pointer that CreateDIBSection handed out is dead from here
    // on.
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
  // The destination size is passed as the source size as well, which makes the mapping one to one:
  // (2 * (d - x) + 1) * cx / (2 * cx) is d - x. The last two fields, result and drawn, are filled
  // in by the next statement.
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
  // Unlike the calls that create objects, the blits do not ask call.Failing(), so a blit fails
  // only for its own arguments.
  record.result = Blit("StretchBlt", hdcDest, xDest, yDest, wDest, hDest, hdcSrc, xSrc, ySrc, wSrc,
                       hSrc, rop, record.drawn);
  // Failed blits are recorded too, and the record's result and drawn fields tell the outcomes
  // apart.
  TheModel().blitCalls.push_back(record);
  call.Num("result", record.result);
  return record.result;
}
