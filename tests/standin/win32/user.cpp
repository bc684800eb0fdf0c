// The user-interface calls of the Linux platforms: the foreground window,
// which tests can set, and the message box, recorded here and shown by the
// platform (on standard error, or as the desktop's own box), always answered
// with OK.
#include "tests/standin/win32/hooks.h"
#include "tests/standin/win32/text.h"

using namespace tarnwick::platform;
using tarnwick::Utf16ToUtf8;

extern "C" HWND WINAPI GetForegroundWindow(void) {
  Call call("GetForegroundWindow");
  HWND result = TheModel().foreground;
  call.Handle("result", result);
  return result;
}

extern "C" int WINAPI MessageBoxW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType) {
  Call call("MessageBoxW");
  call.Handle("hWnd", hWnd).Text("lpText", lpText).Text("lpCaption", lpCaption).Hex("uType", uType);
  TheModel().messageBoxCalls.push_back({hWnd, CopyWide(lpText), CopyWide(lpCaption), uType});
  std::string caption =
      lpCaption ? Utf16ToUtf8(lpCaption) : "Error";  // Windows' caption for a null one
  std::string text = lpText ? Utf16ToUtf8(lpText) : "";
  ShowMessageBox(hWnd, caption, text);
  call.Num("result", IDOK);
  return IDOK;
}
