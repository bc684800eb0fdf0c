// The X I/O error handler around a dialog (display_loss.h). Xlib comes with
// GTK (libX11 is loaded by then); its function is found at run time, as all
// of GTK's are.
#include "platform/cups/display_loss.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>

namespace tarnwick::cups {
namespace {

struct _XDisplay;
using IoHandler = int (*)(_XDisplay*);
using SetIoHandler = IoHandler (*)(IoHandler);

std::atomic<void (*)()> g_action{nullptr};
std::atomic<IoHandler> g_replaced{nullptr};
std::atomic<int> g_guards{0};

SetIoHandler Setter() {
  static const SetIoHandler set = [] {
    void* x = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (x == nullptr) return SetIoHandler{nullptr};
    auto found = reinterpret_cast<SetIoHandler>(dlsym(x, "XSetIOErrorHandler"));
    dlclose(x);  // still loaded: GTK holds it
    return found;
  }();
  return set;
}

int DisplayLost(_XDisplay* display) {
  if (void (*action)() = g_action.exchange(nullptr)) action();
  if (IoHandler replaced = g_replaced.load()) return replaced(display);
  _exit(1);  // what Xlib's own handler does, without the unload
}

}  // namespace

void OnDisplayLost(void (*action)()) { g_action.store(action); }

DisplayLossGuard::DisplayLossGuard() {
  SetIoHandler set = Setter();
  if (set == nullptr || g_guards.fetch_add(1) != 0) return;  // one guard in place at a time
  IoHandler before = set(DisplayLost);
  if (before == DisplayLost) before = nullptr;
  g_replaced.store(before);
}

DisplayLossGuard::~DisplayLossGuard() {
  SetIoHandler set = Setter();
  if (set == nullptr || g_guards.fetch_sub(1) != 1) return;
  IoHandler replaced = g_replaced.load();
  // Put back what was there, unless someone set another handler meanwhile.
  if (IoHandler now = set(replaced); now != DisplayLost && now != nullptr) set(now);
}

}  // namespace tarnwick::cups
