/*
 * A GTK module of the dialog tests (GTK_MODULES=<this module>), so that the
 * user at the keyboard (java/test/.../Xdotool.java) waits for GTK, never for
 * a fixed time. It appends to the file that TARNWICK_TEST_DIALOG_READY names:
 *
 *   ready <window>  once a print or page setup dialog can take the keys: its
 *                   printer is chosen and GTK has its details (the print
 *                   dialog's options, the page setup dialog's papers), and
 *                   GTK has handled what that brought (an idle callback at
 *                   the lowest priority);
 *   key             each time GTK has handled a key press that is not a
 *                   modifier (idle again).
 *
 * <window> is the dialog's X window, as xdotool names it. The module links
 * GTK 3, the same library that the process has loaded for its dialogs: it is
 * for processes that run GTK 3 only (a GTK 2 process must not be given it).
 */
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const char* ready_file;

static void say(const char* line) {
  FILE* file = fopen(ready_file, "a");
  if (file == NULL) return;
  fprintf(file, "%s\n", line);
  fclose(file);
}

/* The printer combo box of a page setup dialog (its builder name). */
static GtkWidget* find_named(GtkWidget* widget, const char* name) {
  if (GTK_IS_BUILDABLE(widget)) {
    const char* own = gtk_buildable_get_name(GTK_BUILDABLE(widget));
    if (own != NULL && strcmp(own, name) == 0) return widget;
  }
  if (!GTK_IS_CONTAINER(widget)) return NULL;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  GtkWidget* found = NULL;
  for (GList* c = children; c != NULL && found == NULL; c = c->next)
    found = find_named(c->data, name);
  g_list_free(children);
  return found;
}

/* The printer the dialog shows, or NULL while it has none. */
static GtkPrinter* dialog_printer(GtkWidget* dialog) {
  if (GTK_IS_PRINT_UNIX_DIALOG(dialog))
    return gtk_print_unix_dialog_get_selected_printer(GTK_PRINT_UNIX_DIALOG(dialog));
  GtkWidget* combo = find_named(dialog, "printer_combo");
  if (combo == NULL || !GTK_IS_COMBO_BOX(combo)) return NULL;
  GtkTreeIter iter;
  GtkTreeModel* model = gtk_combo_box_get_model(GTK_COMBO_BOX(combo));
  if (model == NULL || !gtk_combo_box_get_active_iter(GTK_COMBO_BOX(combo), &iter)) return NULL;
  /* The row's printer, in the column of objects ("Any Printer" has none). */
  GtkPrinter* printer = NULL;
  for (int column = 0; column < gtk_tree_model_get_n_columns(model) && printer == NULL; ++column) {
    if (!g_type_is_a(gtk_tree_model_get_column_type(model, column), G_TYPE_OBJECT)) continue;
    GObject* object = NULL;
    gtk_tree_model_get(model, &iter, column, &object, -1);
    if (object == NULL) continue;
    if (GTK_IS_PRINTER(object)) printer = GTK_PRINTER(object);
    g_object_unref(object); /* the model keeps it */
  }
  return printer;
}

static void check_later(GtkWidget* dialog);

static gboolean check(gpointer data) {
  GtkWidget* dialog = data;
  g_object_set_data(G_OBJECT(dialog), "tarnwick-check-queued", NULL);
  if (g_object_get_data(G_OBJECT(dialog), "tarnwick-ready") != NULL ||
      !gtk_widget_get_mapped(dialog))
    return G_SOURCE_REMOVE;
  GtkPrinter* printer = dialog_printer(dialog);
  if (printer == NULL) return G_SOURCE_REMOVE; /* a printer will be chosen: checked again then */
  if (!gtk_printer_has_details(printer)) {
    if (g_object_get_data(G_OBJECT(printer), "tarnwick-watched") == NULL) {
      g_object_set_data(G_OBJECT(printer), "tarnwick-watched", dialog);
      g_signal_connect_object(printer, "details-acquired", G_CALLBACK(check_later), dialog,
                              G_CONNECT_SWAPPED | G_CONNECT_AFTER);
    }
    return G_SOURCE_REMOVE;
  }
  g_object_set_data(G_OBJECT(dialog), "tarnwick-ready", dialog);
  char line[64];
  snprintf(line, sizeof line, "ready %lu",
           (unsigned long)gdk_x11_window_get_xid(gtk_widget_get_window(dialog)));
  say(line);
  return G_SOURCE_REMOVE;
}

/* After GTK's own handlers and whatever they queued. */
static void check_later(GtkWidget* dialog) {
  if (g_object_get_data(G_OBJECT(dialog), "tarnwick-check-queued") != NULL) return;
  g_object_set_data(G_OBJECT(dialog), "tarnwick-check-queued", dialog);
  g_idle_add_full(G_PRIORITY_LOW, check, g_object_ref(dialog), g_object_unref);
}

static void watch(GtkWidget* dialog) {
  if (g_object_get_data(G_OBJECT(dialog), "tarnwick-watched") != NULL) return;
  g_object_set_data(G_OBJECT(dialog), "tarnwick-watched", dialog);
  if (GTK_IS_PRINT_UNIX_DIALOG(dialog)) {
    g_signal_connect_object(dialog, "notify::selected-printer", G_CALLBACK(check_later), dialog,
                            G_CONNECT_SWAPPED | G_CONNECT_AFTER);
  } else {
    GtkWidget* combo = find_named(dialog, "printer_combo");
    if (combo != NULL)
      g_signal_connect_object(combo, "changed", G_CALLBACK(check_later), dialog,
                              G_CONNECT_SWAPPED | G_CONNECT_AFTER);
  }
}

static gboolean on_map(GSignalInvocationHint* hint, guint count, const GValue* values,
                       gpointer data) {
  (void)hint;
  (void)count;
  (void)data;
  GtkWidget* widget = g_value_get_object(&values[0]);
  if (GTK_IS_PRINT_UNIX_DIALOG(widget) || GTK_IS_PAGE_SETUP_UNIX_DIALOG(widget)) {
    watch(widget);
    check_later(widget);
  }
  return TRUE;
}

static gboolean say_key(gpointer data) {
  (void)data;
  say("key");
  return G_SOURCE_REMOVE;
}

static gint on_key(GtkWidget* widget, GdkEventKey* event, gpointer data) {
  (void)widget;
  (void)data;
  if (event->type == GDK_KEY_PRESS && !event->is_modifier)
    g_idle_add_full(G_PRIORITY_LOW, say_key, NULL, NULL);
  return FALSE;
}

G_MODULE_EXPORT void gtk_module_init(gint* argc, gchar*** argv) {
  (void)argc;
  (void)argv;
  ready_file = getenv("TARNWICK_TEST_DIALOG_READY");
  if (ready_file == NULL || *ready_file == 0) return;
  /* The signal exists once the class does: made here and kept. */
  g_type_class_ref(GTK_TYPE_WIDGET);
  g_signal_add_emission_hook(g_signal_lookup("map", GTK_TYPE_WIDGET), 0, on_map, NULL, NULL);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_key_snooper_install(on_key, NULL);
  G_GNUC_END_IGNORE_DEPRECATIONS
}
