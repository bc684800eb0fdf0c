// The window that owns a GTK dialog: the application's own window in front.
#pragma once

#include "platform/cups/gtk_library.h"

namespace tarnwick::cups {

// Makes the dialog transient for requested, or, when that is 0, for this
// process's foreground window on an X display, so that a window manager keeps
// it above the application and centres it there. Returns the owner's foreign
// GdkWindow, to be released (g_object_unref) once the dialog is destroyed, or
// null when the dialog stays unowned. Call with the GDK lock held.
GdkWindow* SetDialogOwner(const GtkLibrary& gtk, GtkWidget* dialog, unsigned long requested);

}  // namespace tarnwick::cups
