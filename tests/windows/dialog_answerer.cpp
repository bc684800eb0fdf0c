// The dialog answerer's thread. Control identifiers are the common dialogs'
// public ones (dlgs.h): the "Pages" radio button and its two fields in the
// print dialog, the orientation buttons in the print-setup dialog, and the
// printer list of both.
#include "tests/windows/dialog_answerer.h"

#include <dlgs.h>

namespace tarnwick::host {
namespace {

constexpr DWORD kTimeoutMs = 30000;

struct Search {
  DWORD process;
  HWND found;
};

BOOL CALLBACK FindDialog(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<Search*>(param);
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  wchar_t className[16] = {};
  GetClassNameW(window, className, 16);
  if (process == search->process && IsWindowVisible(window) &&
      lstrcmpW(className, L"#32770") == 0) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

// Whether the dialog's thread handled a message sent to it (within the
// answerer's time): it has done what came before it.
bool Settled(HWND dialog) {
  DWORD_PTR result = 0;
  return SendMessageTimeoutW(dialog, WM_NULL, 0, 0, SMTO_NORMAL, kTimeoutMs, &result) != 0;
}

void Click(HWND dialog, int control) {
  if (HWND button = GetDlgItem(dialog, control)) SendMessageW(button, BM_CLICK, 0, 0);
}

}  // namespace

DialogAnswerer::DialogAnswerer(DialogAnswer answer) : answer_(answer), thread_([this] { Run(); }) {}

DialogAnswerer::~DialogAnswerer() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

bool DialogAnswerer::answered() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  return answered_;
}

std::wstring DialogAnswerer::title() {
  answered();
  return title_;
}

void DialogAnswerer::Run() {
  const DWORD start = GetTickCount();
  Search search{GetCurrentProcessId(), nullptr};
  while (!stop_ && GetTickCount() - start < kTimeoutMs) {
    search.found = nullptr;
    EnumWindows(FindDialog, reinterpret_cast<LPARAM>(&search));
    if (search.found) break;
    Sleep(50);
  }
  HWND dialog = search.found;
  if (!dialog) return;
  // Visible, so WM_INITDIALOG has filled its controls; once the dialog's
  // thread has handled a message of ours, it is in its loop and takes input.
  if (!Settled(dialog)) return;
  wchar_t text[128] = {};
  GetWindowTextW(dialog, text, 128);
  title_ = text;
  if (answer_.fromPage > 0) {
    Click(dialog, rad3);
    SetDlgItemInt(dialog, edt1, UINT(answer_.fromPage), FALSE);
    SetDlgItemInt(dialog, edt2, UINT(answer_.toPage), FALSE);
  }
  if (!answer_.printer.empty()) {
    // As a user picking from the list: the dialog reloads the printer's settings.
    // The list is cmb4 in the print dialog and cmb1 in the print-setup dialog.
    int id = cmb4;
    HWND list = GetDlgItem(dialog, id);
    if (!list) list = GetDlgItem(dialog, id = cmb1);
    if (list && SendMessageW(list, CB_SELECTSTRING, WPARAM(-1),
                             reinterpret_cast<LPARAM>(answer_.printer.c_str())) != CB_ERR) {
      SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE),
                   reinterpret_cast<LPARAM>(list));
      if (!Settled(dialog)) return;
    }
  }
  if (answer_.landscape) Click(dialog, rad2);
  const int button = answer_.confirm ? IDOK : IDCANCEL;
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(dialog, button)));
  answered_ = true;
  // Wait until it is gone, so that the next answerer cannot see it.
  while (IsWindow(dialog) && IsWindowVisible(dialog) && GetTickCount() - start < kTimeoutMs)
    Sleep(20);
}

}  // namespace tarnwick::host
