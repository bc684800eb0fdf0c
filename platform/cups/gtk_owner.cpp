// Finding the application's window on X.
//
// Windows hands the print dialog the foreground window. X has no such notion
// of its own, so the search goes from the most to the least telling sign, and
// takes only a window of this process (by _NET_WM_PID, which the JDK's
// toolkit and GTK set on their top-level windows): the active window a window
// manager announces, then the window with the keyboard focus and its
// ancestors, then the topmost mapped top-level window. Under a reparenting
// window manager a top-level is the manager's frame, so its children are
// looked at too. X errors (a window that went away meanwhile) are trapped.
#include "platform/cups/gtk_owner.h"

#include <unistd.h>
#include <X11/Xatom.h>

namespace tarnwick::cups {
namespace {

class OwnerSearch {
 public:
  OwnerSearch(const GtkLibrary& gtk, Display* x)
      : gtk_(gtk), x_(x), root_(gtk.XDefaultRootWindow(x)),
        pidAtom_(gtk.XInternAtom(x, "_NET_WM_PID", False)),
        activeAtom_(gtk.XInternAtom(x, "_NET_ACTIVE_WINDOW", False)),
        pid_(static_cast<unsigned long>(getpid())) {}

  Window Find() {
    if (Window active = Active(); active && Ours(active)) return active;
    if (Window focused = FocusedTopLevel()) return focused;
    return TopmostMapped();
  }

 private:
  // One 32-bit item of a property, or 0.
  unsigned long Property(Window w, Atom property, Atom type) {
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    unsigned long value = 0;
    if (gtk_.XGetWindowProperty(x_, w, property, 0, 1, False, type, &actualType, &format, &count,
                                &after, &data) == Success &&
        data && actualType == type && format == 32 && count == 1) {
      value = *reinterpret_cast<unsigned long*>(data);  // format 32 items are longs
    }
    if (data) gtk_.XFree(data);
    return value;
  }

  bool Ours(Window w) { return Property(w, pidAtom_, XA_CARDINAL) == pid_; }

  Window Active() { return Property(root_, activeAtom_, XA_WINDOW); }

  // The highest ancestor of the focus window (itself included) that is ours.
  Window FocusedTopLevel() {
    Window focus = None;
    int revert = 0;
    gtk_.XGetInputFocus(x_, &focus, &revert);
    Window found = None;
    for (Window w = focus; w != None && w != PointerRoot && w != root_;) {
      if (Ours(w)) found = w;
      Window root = None, parent = None, *children = nullptr;
      unsigned int count = 0;
      if (!gtk_.XQueryTree(x_, w, &root, &parent, &children, &count)) break;
      if (children) gtk_.XFree(children);
      w = parent;
    }
    return found;
  }

  bool Viewable(Window w) {
    XWindowAttributes attributes;
    return gtk_.XGetWindowAttributes(x_, w, &attributes) && attributes.map_state == IsViewable;
  }

  // A mapped window of ours among the top-levels or their children, topmost first.
  Window TopmostMapped() {
    Window root = None, parent = None, *tops = nullptr;
    unsigned int count = 0;
    if (!gtk_.XQueryTree(x_, root_, &root, &parent, &tops, &count)) return None;
    Window found = None;
    // XQueryTree lists children bottom to top.
    for (unsigned int i = count; i-- > 0 && found == None;) {
      if (!Viewable(tops[i])) continue;
      if (Ours(tops[i])) {
        found = tops[i];
        break;
      }
      Window* inner = nullptr;
      unsigned int innerCount = 0;
      if (!gtk_.XQueryTree(x_, tops[i], &root, &parent, &inner, &innerCount)) continue;
      for (unsigned int j = innerCount; j-- > 0;) {
        if (Ours(inner[j]) && Viewable(inner[j])) {
          found = inner[j];
          break;
        }
      }
      if (inner) gtk_.XFree(inner);
    }
    if (tops) gtk_.XFree(tops);
    return found;
  }

  const GtkLibrary& gtk_;
  Display* x_;
  Window root_;
  Atom pidAtom_;
  Atom activeAtom_;
  unsigned long pid_;
};

}  // namespace

GdkWindow* SetDialogOwner(const GtkLibrary& gtk, GtkWidget* dialog, unsigned long requested) {
  GdkDisplay* display = gtk.gdk_display_get_default();
  if (!display || !gtk.g_type_check_instance_is_a(reinterpret_cast<GTypeInstance*>(display),
                                                  gtk.gdk_x11_display_get_type())) {
    return nullptr;  // not X (Wayland): GTK has no foreign windows there
  }
  gtk.gdk_x11_display_error_trap_push(display);
  const Window owner =
      requested ? requested : OwnerSearch(gtk, gtk.gdk_x11_display_get_xdisplay(display)).Find();
  GdkWindow* foreign = owner ? gtk.gdk_x11_window_foreign_new_for_display(display, owner) : nullptr;
  if (foreign) {
    // Before the dialog is mapped, so that a window manager sees it at once.
    gtk.gtk_widget_realize(dialog);
    gtk.gdk_window_set_transient_for(gtk.gtk_widget_get_window(dialog), foreign);
  }
  gtk.gdk_x11_display_error_trap_pop_ignored(display);
  return foreign;
}

}  // namespace tarnwick::cups
