// The user-interface calls of the stand-in: the foreground window, which
// tests can set, and the message box, which goes to standard error and is
// answered with OK.
#include <cstdio>

#include "platform/standin/model.h"
#include "platform/standin/text.h"

using namespace tarnwick::standin;
using namespace tarnwick::standin::detail;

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
  std::fprintf(stderr, "[message box] %s: %s\n", caption.c_str(), text.c_str());
  call.Num("result", IDOK);
  return IDOK;
}
