// Inside the Linux platforms: the state of the modelled Win32 handles, shared
// by the files that implement the Win32 functions. Not for use outside
// platform/.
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
#include <optional>
#include <string>
#include <vector>

#include "tests/standin/win32/control.h"

namespace tarnwick::platform {

struct FreeDeleter {
  void operator()(void* p) const;
};
using Memory = std::unique_ptr<uint8_t, FreeDeleter>;

class Document;  // tests/standin/win32/hooks.h

// What a printer DC prints on, in its device pixels.
struct PageGeometry {
  int32_t dpiX = 0, dpiY = 0;                     // pixels per inch across and along the feed
  int32_t width = 0, height = 0;                  // the printable area
  int32_t physicalWidth = 0, physicalHeight = 0;  // the whole paper
  int32_t offsetX = 0, offsetY = 0;               // of the printable area on the paper
};

struct Dc {
  bool printer = false;  // else a memory DC
  PageGeometry page;     // memory DCs: that of their reference DC
  // Printer DCs: what the platform knows of the printer, and the document.
  int32_t printerIndex = -1;  // the stand-in's printer
  std::string queue;          // the CUPS queue, UTF-8
  std::string media;          // the CUPS media name, may be empty
  bool landscape = false;
  int32_t copies = 1;  // CUPS: of every job
  bool collate = false;
  bool inDocument = false;
  int32_t job = 0;
  std::u16string docName;
  bool pageOpen = false;
  int32_t pagesEnded = 0;
  std::unique_ptr<Document> document;  // from StartDocW to EndDoc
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
  // Blue, green, red of pixel (x, y) counted from the top left; the stock
  // bitmap is one black pixel.
  const uint8_t* Pixel(int32_t x, int32_t y) const;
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
  ModelSettings settings;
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

  DWORD lastDialogError = 0;
  HWND foreground = nullptr;
  std::optional<int> startDocAnswer;  // what StartDocW answers for a started document, if set

  std::vector<PrintDlgRecord> printDlgCalls;
  std::vector<StartDocRecord> startDocCalls;
  std::vector<BlitRecord> blitCalls;
  std::vector<MessageBoxRecord> messageBoxCalls;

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

// The model belongs to the platform, whose functions any thread may call: a
// thread inside one holds the model's own (recursive) mutex. Once
// EndOtherThreads has run, a call from any other thread never returns, as
// when the thread has been ended.
void EnterModel();
void LeaveModel();
class ModelScope {
 public:
  ModelScope() { EnterModel(); }
  ~ModelScope() { LeaveModel(); }
  ModelScope(const ModelScope&) = delete;
  ModelScope& operator=(const ModelScope&) = delete;
};

// A call of a platform function: counts it, traces it, and tells whether an
// injected failure applies, holding the model from start to end. The trace
// line is written when the call ends.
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
  ModelScope scope_;
  std::string line_;
  bool failing_ = false;
};

// Memory blocks and DCs that the platform makes for itself (the dialog's
// DEVMODEW and DEVNAMES blocks, its printer DC): accounted like the caller's,
// but neither counted as calls nor subject to injected failures.
HGLOBAL AllocGlobal(UINT flags, size_t bytes);
void FreeGlobal(HGLOBAL handle);
GlobalBlock* FindGlobal(HGLOBAL handle);
HDC AddPrinterDc(Dc dc);

// The dialogs' blocks. A DEVNAMES block followed by the driver, device and
// port names (offsets in characters), or null when the names do not fit 16-bit
// offsets or there is no memory.
HGLOBAL MakeDevNames(const std::u16string& driver, const std::u16string& device,
                     const std::u16string& port, bool isDefault);
// Clears a DEVMODEW to the header a printer gives it: its device name (cut to
// CCHDEVICENAME - 1 units), the structure's version numbers and size; the
// settings themselves are left for the platform to fill.
void ResetDevMode(DEVMODEW& dm, const std::u16string& device);
// A zeroed moveable block of one DEVMODEW, or null.
HGLOBAL MakeDevModeBlock();
DEVMODEW* DevModeIn(HGLOBAL block);  // null unless the block holds a whole DEVMODEW
// Whether a DEVMODEW of the caller holds a field and has it marked in dmFields.
bool DevModeHas(const DEVMODEW& dm, size_t offset, size_t size, DWORD flag);
// The device name that a DEVNAMES block holds, bounded by the block; nullopt
// when the block is unusable.
std::optional<std::u16string> DeviceOfDevNames(HGLOBAL block);

}  // namespace tarnwick::platform
