// Inside the stand-in: the state of the modelled platform, shared by the files
// that implement the Win32 functions. Not for use outside platform/standin/.
//
// Handles of DCs, bitmaps and moveable global blocks are numbers that are
// never handed out twice and never 16-byte aligned, so they can neither be
// reused after deletion nor collide with a heap pointer (which fixed global
// blocks and heap blocks are).
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/standin/standin.h"

namespace tarnwick::standin::detail {

struct FreeDeleter {
  void operator()(void* p) const;
};
using Memory = std::unique_ptr<uint8_t, FreeDeleter>;

struct Dc {
  bool printer = false;  // else a memory DC
  int32_t printerIndex = -1;
  int32_t dpiX = 0, dpiY = 0, width = 0, height = 0;
  // Printer DCs: the document and the page.
  bool inDocument = false;
  int32_t job = 0;
  std::u16string docName;
  bool pageOpen = false;
  int32_t pagesEnded = 0;
  Raster page;  // allocated white at StartPage
  // Memory DCs: the selected bitmap (the stock bitmap at first).
  uintptr_t selected = 0;
};

struct Bitmap {
  bool stock = false;
  int32_t width = 0, height = 0;
  bool bottomUp = true;
  int32_t stride = 0;  // bytes per row, a multiple of 4
  BITMAPINFOHEADER header{};
  Memory bits;
  uintptr_t selectedInto = 0;  // the memory DC, or 0
  // Row y of the picture, counted from the top.
  const uint8_t* Row(int32_t y) const;
};

struct GlobalBlock {
  bool moveable = false;
  size_t size = 0;
  Memory data;
  int32_t locks = 0;
};

struct ActiveFailure {
  std::string function;
  int32_t nth = 0;  // 0: every call
  int32_t baseline = 0;
};

struct Model {
  Config config;
  std::map<uintptr_t, Dc> dcs;
  std::map<uintptr_t, Bitmap> bitmaps;
  std::map<uintptr_t, GlobalBlock> globals;
  std::map<uintptr_t, Memory> heap;
  uintptr_t stockBitmap = 0;
  uintptr_t handleCounter = 0;

  int32_t invalid = 0;
  std::vector<std::string> invalidLog;
  std::map<std::string, int32_t, std::less<>> calls;
  std::vector<ActiveFailure> failures;

  std::vector<DialogAnswer> dialog;
  size_t nextAnswer = 0;
  DWORD lastDialogError = 0;
  int32_t lastJob = 0;
  HWND foreground = nullptr;

  std::vector<PrintDlgRecord> printDlgCalls;
  std::vector<StartDocRecord> startDocCalls;
  std::vector<BlitRecord> blitCalls;
  std::vector<MessageBoxRecord> messageBoxCalls;
  std::vector<FinishedPage> pages;
  std::unique_ptr<Raster> lastPage;

  std::FILE* trace = nullptr;

  uintptr_t NewHandle();
  void Invalid(const char* function, const char* what, const void* handle);
  Dc* FindDc(const char* function, HDC hdc);  // null handles: null, not invalid
  Bitmap* FindBitmap(uintptr_t handle);
};

Model& TheModel();

// Where memory of handles alive at a reset goes: kept until Release().
void Retire(Memory memory);
void Release();

// A call of a platform function: counts it, traces it, and tells whether an
// injected failure applies. The trace line is written when the call ends.
class Call {
 public:
  explicit Call(const char* function);
  ~Call();
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

  bool Failing() const { return failing_; }
  Call& Num(const char* key, int64_t value);
  Call& Hex(const char* key, uint64_t value);
  Call& Handle(const char* key, const void* handle);
  Call& Text(const char* key, const WCHAR* text);
  Call& Utf8(const char* key, const std::string& text);
  // Unquoted, control characters escaped: for a last value that may hold spaces.
  Call& Last(const char* key, const std::string& text);

 private:
  std::string line_;
  bool failing_ = false;
};

// Memory blocks and DCs that the platform makes for itself (the dialog's
// DEVMODEW and DEVNAMES blocks, its printer DC): accounted like the caller's,
// but neither counted as calls nor subject to injected failures.
HGLOBAL AllocGlobal(UINT flags, size_t bytes);
void FreeGlobal(HGLOBAL handle);
GlobalBlock* FindGlobal(HGLOBAL handle);
HDC MakePrinterDc(int32_t printerIndex, const DEVMODEW* devMode);

// The printer that a device name names, or -1.
int32_t FindPrinter(const std::u16string& device);

}  // namespace tarnwick::standin::detail
