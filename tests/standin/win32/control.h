// Control of the Linux platforms' shared model of Win32, for tests, load
// hooks and the platforms themselves.
//
// Both Linux platforms (the stand-in in tests/standin/ and the one over
// CUPS in platform/cups/) share one model of the handles that the library
// gets from Win32: printer and memory DCs, DIB sections, global and heap
// memory. Everything it hands out is accounted for, every call is counted,
// the arguments that matter are recorded, and any step can be made to fail.
// What a printer is, where a finished page goes and how a dialog is answered
// is each platform's own (tests/standin/win32/hooks.h).
//
// The trace file gets one line per platform call: the function's name, then
// key=value pairs, mostly named after the Win32 parameters, the result last
// (`PrintDlgW lStructSize=120 Flags=0x14044c ... result=1 error=0x0`).
// Numbers are decimal, flags and handles 0x-hex, null pointers `null`,
// strings double-quoted with backslash escapes; the stand-in's EndPage ends
// with `result=1 file=<absolute path>`, unquoted. A call hit by an injected
// failure ends with `injected=1`; each invalid handle use adds a line
// `Invalid function=<name> handle=<value> what="<reason>"`.
//
// Any thread may call the platform: each call holds the model for its whole
// length (the accessors below are for one thread at a time, as in tests).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32.h"

namespace tarnwick::platform {

// Makes a function fail: its nth call (1-based), or every call when nth is 0.
struct FailRule {
  std::string function;
  int32_t nth = 0;
};

struct ModelSettings {
  std::vector<FailRule> failures;  // counted from Reset()
  std::string traceFile;           // empty: no trace
  std::string reportFile;          // empty: no report at unload
};

// Resets the model to `settings`: no handles, no counts, no records. Memory
// still held by earlier handles stays valid (it is never reused), so that a
// caller holding a stale pointer reads nothing freed; its handles become
// unknown ones. The platform's own state is not touched.
void Reset(const ModelSettings& settings);

// Handles alive now, by kind.
struct HandleCounts {
  int32_t printerDc = 0;
  int32_t memoryDc = 0;
  int32_t bitmap = 0;  // DIB sections; the stock bitmap does not count
  int32_t global = 0;  // GlobalAlloc blocks, the dialog's own included
  int32_t heap = 0;    // HeapAlloc blocks
  int32_t Dc() const { return printerDc + memoryDc; }
  bool operator==(const HandleCounts& other) const;
};
HandleCounts LiveHandles();
// Global blocks whose lock count is not 0.
int32_t LockedGlobals();

// Calls that handed over a handle that the call cannot take: unknown or
// already deleted, of the wrong kind, a bitmap still selected into a DC,
// unbalanced unlocks. Null handles do not count. InvalidUseLog() says what
// each one was.
int32_t InvalidHandleUses();
const std::vector<std::string>& InvalidUseLog();

int32_t CallCount(std::string_view function);
const std::map<std::string, int32_t, std::less<>>& CallCounts();

// Functions that can be made to fail: PrintDlgW, CreateDCW, StartDocW,
// StartPage, EndPage, EndDoc, CreateDIBSection, CreateCompatibleDC,
// GlobalAlloc, HeapAlloc. The nth call is counted from this call on.
bool IsInjectable(std::string_view function);
void FailCall(std::string_view function, int32_t nth);
void FailAlways(std::string_view function);

void SetForegroundWindowForTest(HWND window);

// From now on StartDocW answers `answer` instead of the job number for every
// document it starts (none: the job number again). Drivers differ in what they
// answer; only SP_ERROR means that no document was started.
void AnswerStartDocWith(std::optional<int> answer);

// What the library handed over.
struct PrintDlgRecord {
  DWORD lStructSize = 0;
  DWORD flags = 0;
  HWND hwndOwner = nullptr;
  HGLOBAL hDevMode = nullptr;                                                // on entry
  HGLOBAL hDevNames = nullptr;                                               // on entry
  HDC hDC = nullptr;                                                         // on entry
  WORD nFromPage = 0, nToPage = 0, nMinPage = 0, nMaxPage = 0, nCopies = 0;  // on entry
  BOOL result = FALSE;
  DWORD extendedError = 0;
};
struct StartDocRecord {
  HDC hdc = nullptr;
  int cbSize = 0;
  bool hasDocInfo = false;
  std::optional<std::u16string> docName, output, datatype;
  DWORD fwType = 0;
  int result = 0;
};
struct BlitRecord {
  bool stretch = false;  // StretchBlt, else BitBlt
  HDC dest = nullptr;
  int32_t x = 0, y = 0, width = 0, height = 0;  // destination rectangle
  HDC source = nullptr;
  int32_t srcX = 0, srcY = 0, srcWidth = 0, srcHeight = 0;
  DWORD rop = 0;
  BOOL result = FALSE;
  bool drawn = false;  // pixels reached an open page
};
struct MessageBoxRecord {
  HWND owner = nullptr;
  std::optional<std::u16string> text, caption;
  UINT style = 0;
};
const std::vector<PrintDlgRecord>& PrintDlgCalls();
const std::vector<StartDocRecord>& StartDocCalls();
const std::vector<BlitRecord>& BlitCalls();
const std::vector<MessageBoxRecord>& MessageBoxCalls();

// The unload report (live.*, invalid, calls.*, then the platform's own lines)
// and its writing to the configured report file.
std::string ReportText();
void WriteReportFile();

// Frees the whole model, retired memory included, and the platform's own
// state. A later call into the platform starts afresh.
void ReleaseModel();

// Critical sections: how often they were entered, how often an entry had to
// wait for another thread, and how many are held by a thread other than the
// calling one.
struct LockCounts {
  int32_t initialised = 0;  // ever
  int64_t entered = 0;
  int64_t waited = 0;
  int32_t heldElsewhere = 0;
};
LockCounts CriticalSectionCounts();

// The end of a process as Windows makes it, before the detach notification:
// from now on, a platform call from any other thread never returns (Windows
// has ended those threads). A call already under way ends first.
void EndOtherThreads();
// What the load hooks do last at unload: the other threads are ended, the
// report is written, and the model is freed, unless another thread is inside
// a critical section and so may still be using the model's memory.
void UnloadPlatform();

}  // namespace tarnwick::platform
