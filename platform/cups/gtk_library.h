// GTK 3, loaded at run time.
//
// libtarnwick.so does not link GTK. Linking it would make the library fail to
// load on a machine without GTK 3 (a print server, a headless JVM), and it
// would pull GTK 3 into a JVM that already runs GTK 2 for its look and feel,
// where the two register the same type names and the dialog hangs. Instead the
// first dialog looks for GTK 2 in the process and, only when there is none,
// opens libgtk-3.so.0 and takes the functions below from it. The prototypes
// come from GTK's own headers (decltype), so a mismatch fails to compile; the
// headers' type-cast macros are not used, since they call GTK functions.
#pragma once

#define GDK_DISABLE_DEPRECATION_WARNINGS
#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>
#include <gdk/gdkx.h>

namespace tarnwick::cups {

// X(name) for every function the dialogs call, all found through the one
// handle of libgtk-3.so.0 (dlsym searches its dependencies: GDK, GObject,
// GLib and Xlib).
#define TARNWICK_GTK_FUNCTIONS(X)                  \
  X(g_free)                                        \
  X(g_object_class_find_property)                  \
  X(g_object_get)                                  \
  X(g_object_set)                                  \
  X(g_object_unref)                                \
  X(g_type_check_instance_is_a)                    \
  X(gdk_threads_enter)                             \
  X(gdk_threads_init)                              \
  X(gdk_threads_leave)                             \
  X(gdk_set_allowed_backends)                      \
  X(gdk_display_get_default)                       \
  X(gdk_x11_display_get_type)                      \
  X(gdk_x11_display_get_xdisplay)                  \
  X(gdk_x11_display_error_trap_push)               \
  X(gdk_x11_display_error_trap_pop_ignored)        \
  X(gdk_x11_window_foreign_new_for_display)        \
  X(gdk_x11_window_get_xid)                        \
  X(gdk_window_set_transient_for)                  \
  X(gtk_disable_setlocale)                         \
  X(gtk_init_check)                                \
  X(gtk_events_pending)                            \
  X(gtk_main_iteration_do)                         \
  X(gtk_settings_get_default)                      \
  X(gtk_dialog_run)                                \
  X(gtk_widget_destroy)                            \
  X(gtk_widget_realize)                            \
  X(gtk_widget_get_window)                         \
  X(gtk_window_set_position)                       \
  X(gtk_window_set_title)                          \
  X(gtk_message_dialog_new)                        \
  X(gtk_print_unix_dialog_new)                     \
  X(gtk_print_unix_dialog_set_settings)            \
  X(gtk_print_unix_dialog_get_settings)            \
  X(gtk_print_unix_dialog_set_page_setup)          \
  X(gtk_print_unix_dialog_get_page_setup)          \
  X(gtk_print_unix_dialog_set_embed_page_setup)    \
  X(gtk_print_unix_dialog_get_selected_printer)    \
  X(gtk_printer_get_name)                          \
  X(gtk_page_setup_unix_dialog_new)                \
  X(gtk_page_setup_unix_dialog_set_page_setup)     \
  X(gtk_page_setup_unix_dialog_get_page_setup)     \
  X(gtk_page_setup_unix_dialog_set_print_settings) \
  X(gtk_page_setup_unix_dialog_get_print_settings) \
  X(gtk_print_settings_new)                        \
  X(gtk_print_settings_set)                        \
  X(gtk_print_settings_get)                        \
  X(gtk_print_settings_set_printer)                \
  X(gtk_print_settings_get_printer)                \
  X(gtk_print_settings_get_print_pages)            \
  X(gtk_print_settings_get_page_ranges)            \
  X(gtk_print_settings_get_n_copies)               \
  X(gtk_print_settings_set_n_copies)               \
  X(gtk_print_settings_get_collate)                \
  X(gtk_print_settings_set_collate)                \
  X(gtk_page_setup_new)                            \
  X(gtk_page_setup_get_paper_size)                 \
  X(gtk_page_setup_set_paper_size)                 \
  X(gtk_page_setup_get_orientation)                \
  X(gtk_page_setup_set_orientation)                \
  X(gtk_paper_size_new)                            \
  X(gtk_paper_size_new_custom)                     \
  X(gtk_paper_size_new_from_ppd)                   \
  X(gtk_paper_size_free)                           \
  X(gtk_paper_size_get_name)                       \
  X(gtk_paper_size_get_ppd_name)                   \
  X(gtk_paper_size_get_width)                      \
  X(gtk_paper_size_get_height)                     \
  X(XDefaultRootWindow)                            \
  X(XFree)                                         \
  X(XGetInputFocus)                                \
  X(XGetWindowAttributes)                          \
  X(XGetWindowProperty)                            \
  X(XInternAtom)                                   \
  X(XQueryTree)

struct GtkLibrary {
#define TARNWICK_GTK_POINTER(name) decltype(&::name) name;
  TARNWICK_GTK_FUNCTIONS(TARNWICK_GTK_POINTER)
#undef TARNWICK_GTK_POINTER
  // True when this library brought GTK 3 into the process: then nobody else
  // has initialised it, and the first initialisation is ours to shape.
  bool loadedHere;
};

// Why GTK cannot be used; NoProblem when it can.
enum class GtkProblem { NoProblem, Gtk2InProcess, NoGtk3 };

// Looks for GTK 2 first, at every call (a look and feel may load it at any
// time); then loads GTK 3 once. The table lives as long as the process: GTK is
// never unloaded.
GtkProblem LoadGtk(const GtkLibrary** library);

// GTK 2 in this process, by its library or by a symbol only GTK 2 has (for a
// copy loaded under another name).
bool Gtk2InProcess();

}  // namespace tarnwick::cups
