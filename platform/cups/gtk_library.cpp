/*
 * Fills a table of GTK 3 function pointers on the first request that finds no GTK 2, and answers
 * later requests that pass the same probe from that one static result, success or failure.
 */
#include "platform/cups/gtk_library.h"

#include <dlfcn.h>

#include <initializer_list>

namespace tarnwick::cups {
namespace {

constexpr char kGtk3[] = "libgtk-3.so.0";

struct Loaded {
  GtkLibrary library{};
  bool usable = false;
};

Loaded LoadOnce() {
  Loaded loaded;
  // Has to come before the real dlopen, after which this probe would always find the library; a
  // hit takes a reference, so it is closed again.
  void* before = dlopen(kGtk3, RTLD_LAZY | RTLD_NOLOAD);
  if (before) dlclose(before);
  // NODELETE: GTK registers types and threads that cannot be unloaded.
  void* handle = dlopen(kGtk3, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!handle) return loaded;
  bool all = true;
// A single missing symbol makes the whole table unusable, and LoadGtk then reports NoGtk3 even
// though the library opened.
#define TARNWICK_GTK_RESOLVE(name)                                                             \
  loaded.library.name = reinterpret_cast<decltype(loaded.library.name)>(dlsym(handle, #name)); \
  all = all && loaded.library.name != nullptr;
  TARNWICK_GTK_FUNCTIONS(TARNWICK_GTK_RESOLVE)
#undef TARNWICK_GTK_RESOLVE
  loaded.library.loadedHere = before == nullptr;
  loaded.usable = all;
  return loaded;
}

}  // namespace

bool Gtk2InProcess() {
  for (const char* name : {"libgtk-x11-2.0.so.0", "libgtk-x11-2.0.so"}) {
    if (void* handle = dlopen(name, RTLD_LAZY | RTLD_NOLOAD)) {
      dlclose(handle);
      return true;
    }
  }
  // GtkProgress was dropped in GTK 3.
  return dlsym(RTLD_DEFAULT, "gtk_progress_get_type") != nullptr;
}

// Writes *library only on success.
GtkProblem LoadGtk(const GtkLibrary** library) {
  if (Gtk2InProcess()) return GtkProblem::Gtk2InProcess;
  static const Loaded loaded = LoadOnce();
  if (!loaded.usable) return GtkProblem::NoGtk3;
  *library = &loaded.library;
  return GtkProblem::NoProblem;
}

}  // namespace tarnwick::cups
