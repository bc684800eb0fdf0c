// GTK 3's print dialog, page setup dialog and message dialog, run modally on
// the calling thread under the GDK lock.
//
// The lock: a JVM whose look and feel paints with GTK 3 calls GTK from its own
// threads, under this same lock. The dialog takes it before GTK is first
// initialised and gives it back only after the dialog is destroyed and the
// events that destroying it queued have run; gtk_dialog_run lets go of it
// while it waits for the user, so the JVM keeps painting meanwhile.
//
// Only CUPS queues are offered (GTK's print-to-file printer is hidden, as the
// Windows dialog hides print-to-file): tarnwick prints through CUPS itself and
// could not print to what GTK's other backends offer.
#include "platform/cups/gtk_print_dialogs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/cups/display_probe.h"
#include "platform/cups/gtk_library.h"
#include "platform/cups/gtk_owner.h"
#include "platform/cups/page_ranges.h"

namespace tarnwick::cups {
namespace {

class GdkLock {
 public:
  explicit GdkLock(const GtkLibrary& gtk) : gtk_(gtk) { gtk_.gdk_threads_enter(); }
  ~GdkLock() { gtk_.gdk_threads_leave(); }
  GdkLock(const GdkLock&) = delete;
  GdkLock& operator=(const GdkLock&) = delete;

 private:
  const GtkLibrary& gtk_;
};

// Once per process, before the first lock: when GTK 3 came in with us nobody
// has set it up, so the lock is made real (the JDK, should it take GTK 3 up
// later, finds it so), GTK is kept from changing the process's locale, and it
// prefers X, where the JVM's windows are and where an owner can be found.
void PrepareGtkOnce(const GtkLibrary& gtk) {
  static std::once_flag once;
  std::call_once(once, [&gtk] {
    if (!gtk.loadedHere) return;
    gtk.gdk_threads_init();
    gtk.gtk_disable_setlocale();
    gtk.gdk_set_allowed_backends("x11,*");
  });
}

DialogProblem Reason(GtkProblem problem) {
  switch (problem) {
    case GtkProblem::Gtk2InProcess: return DialogProblem::Gtk2InProcess;
    case GtkProblem::NoGtk3: return DialogProblem::NoGtk3;
    case GtkProblem::NoProblem: break;
  }
  return DialogProblem::NoProblem;
}

void ReportOnce(DialogProblem reason) {
  static std::once_flag once[5];
  std::call_once(once[static_cast<int>(reason)],
                 [reason] { std::fprintf(stderr, "%s\n", DialogProblemText(reason)); });
}

// GTK usable and initialised on a display, or why not. On success the lock is
// held by *lock.
DialogProblem OpenGtk(const GtkLibrary** gtk, std::unique_ptr<GdkLock>* lock) {
  if (DialogProblem reason = Reason(LoadGtk(gtk)); reason != DialogProblem::NoProblem)
    return reason;
  PrepareGtkOnce(**gtk);
  // A display that takes the connection and never answers would hold
  // gtk_init_check for ever: it is asked first, with a bounded wait.
  if (!(*gtk)->gdk_display_get_default() &&
      ProbeDisplay(std::getenv("DISPLAY"), kDisplayWaitMilliseconds) == DisplayProbe::Silent)
    return DialogProblem::DisplaySilent;
  *lock = std::make_unique<GdkLock>(**gtk);
  if (!(*gtk)->gtk_init_check(nullptr, nullptr)) {
    lock->reset();
    return DialogProblem::NoDisplay;
  }
  return DialogProblem::NoProblem;
}

// Offers only the CUPS backend while a dialog is built and shown; the
// setting is GTK's, for the whole process, so it is put back afterwards.
class CupsOnly {
 public:
  explicit CupsOnly(const GtkLibrary& gtk) : gtk_(gtk), settings_(gtk.gtk_settings_get_default()) {
    if (!settings_ || !gtk_.g_object_class_find_property(ClassOf(settings_), kProperty)) {
      settings_ = nullptr;
      return;
    }
    gtk_.g_object_get(settings_, kProperty, &saved_, nullptr);
    gtk_.g_object_set(settings_, kProperty, "cups", nullptr);
  }
  ~CupsOnly() {
    if (!settings_) return;
    gtk_.g_object_set(settings_, kProperty, saved_, nullptr);
    gtk_.g_free(saved_);
  }
  CupsOnly(const CupsOnly&) = delete;
  CupsOnly& operator=(const CupsOnly&) = delete;

 private:
  static constexpr char kProperty[] = "gtk-print-backends";
  // G_OBJECT_GET_CLASS without its type check, which would call into GTK.
  static GObjectClass* ClassOf(GtkSettings* object) {
    return reinterpret_cast<GObjectClass*>(reinterpret_cast<GTypeInstance*>(object)->g_class);
  }
  const GtkLibrary& gtk_;
  GtkSettings* settings_;
  gchar* saved_ = nullptr;
};

// Shows a built dialog: owner, position, run, destroy, pending events.
// read is called with the dialog before it is destroyed, when confirmed.
template <typename Read>
bool RunModal(const GtkLibrary& gtk, GtkWidget* dialog, unsigned long owner, Read&& read) {
  GdkWindow* ownerWindow = SetDialogOwner(gtk, dialog, owner);
  gtk.gtk_window_set_position(reinterpret_cast<GtkWindow*>(dialog),
                              ownerWindow ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);
  const gint response = gtk.gtk_dialog_run(reinterpret_cast<GtkDialog*>(dialog));
  // Cancel, Escape and closing the window (GTK_RESPONSE_DELETE_EVENT) all cancel.
  const bool confirmed = response == GTK_RESPONSE_OK;
  if (confirmed) read();
  gtk.gtk_widget_destroy(dialog);
  if (ownerWindow) gtk.g_object_unref(ownerWindow);
  while (gtk.gtk_events_pending()) gtk.gtk_main_iteration_do(FALSE);
  return confirmed;
}

int32_t Hundredths(double millimetres) {
  return static_cast<int32_t>(std::lround(millimetres * 100.0));
}

// Within a millimetre: GTK's standard sizes and a PPD's differ by fractions.
bool SamePaper(const DialogPaper& a, const DialogPaper& b) {
  return std::abs(a.width - b.width) <= 100 && std::abs(a.length - b.length) <= 100;
}

// The request's paper for GTK: its standard name when GTK knows it at that
// size, else a custom size.
GtkPaperSize* MakePaper(const GtkLibrary& gtk, const DialogPaper& paper) {
  // A paper of the printer's own (its borderless twin, say) by its PPD name,
  // which GTK matches with the printer's list.
  if (!paper.ppdName.empty()) {
    constexpr double kPointsPerHundredth = 72.0 / 2540.0;
    return gtk.gtk_paper_size_new_from_ppd(paper.ppdName.c_str(), paper.ppdName.c_str(),
                                           paper.width * kPointsPerHundredth,
                                           paper.length * kPointsPerHundredth);
  }
  if (!paper.name.empty()) {
    GtkPaperSize* named = gtk.gtk_paper_size_new(paper.name.c_str());
    if (std::abs(Hundredths(gtk.gtk_paper_size_get_width(named, GTK_UNIT_MM)) - paper.width) <=
            100 &&
        std::abs(Hundredths(gtk.gtk_paper_size_get_height(named, GTK_UNIT_MM)) - paper.length) <=
            100) {
      return named;
    }
    gtk.gtk_paper_size_free(named);
  }
  return gtk.gtk_paper_size_new_custom(paper.name.empty() ? "custom" : paper.name.c_str(),
                                       paper.name.empty() ? "Custom" : paper.name.c_str(),
                                       paper.width / 100.0, paper.length / 100.0, GTK_UNIT_MM);
}

GtkPageSetup* MakePageSetup(const GtkLibrary& gtk, const DialogRequest& request) {
  GtkPageSetup* setup = gtk.gtk_page_setup_new();
  if (request.paper.width > 0 && request.paper.length > 0) {
    GtkPaperSize* paper = MakePaper(gtk, request.paper);
    gtk.gtk_page_setup_set_paper_size(setup, paper);
    gtk.gtk_paper_size_free(paper);
  }
  gtk.gtk_page_setup_set_orientation(setup, request.orientation == DialogOrientation::Landscape
                                                ? GTK_PAGE_ORIENTATION_LANDSCAPE
                                                : GTK_PAGE_ORIENTATION_PORTRAIT);
  return setup;
}

GtkPrintSettings* MakeSettings(const GtkLibrary& gtk, const DialogRequest& request) {
  GtkPrintSettings* settings = gtk.gtk_print_settings_new();
  if (!request.printer.empty())
    gtk.gtk_print_settings_set_printer(settings, request.printer.c_str());
  return settings;
}

void ReadPageSetup(const GtkLibrary& gtk, GtkPageSetup* setup, DialogChoice* choice) {
  GtkPaperSize* paper = gtk.gtk_page_setup_get_paper_size(setup);
  const gchar* name = gtk.gtk_paper_size_get_name(paper);
  const gchar* ppdName = gtk.gtk_paper_size_get_ppd_name(paper);
  choice->paper.name = name ? name : "";
  choice->paper.ppdName = ppdName ? ppdName : "";
  choice->paper.width = Hundredths(gtk.gtk_paper_size_get_width(paper, GTK_UNIT_MM));
  choice->paper.length = Hundredths(gtk.gtk_paper_size_get_height(paper, GTK_UNIT_MM));
  // Windows knows two orientations; the reversed ones are the same page turned.
  const GtkPageOrientation orientation = gtk.gtk_page_setup_get_orientation(setup);
  choice->orientation = orientation == GTK_PAGE_ORIENTATION_LANDSCAPE ||
                                orientation == GTK_PAGE_ORIENTATION_REVERSE_LANDSCAPE
                            ? DialogOrientation::Landscape
                            : DialogOrientation::Portrait;
}

bool RunPrintDialog(const GtkLibrary& gtk, const DialogRequest& request, DialogChoice* choice) {
  CupsOnly cupsOnly(gtk);
  GtkWidget* widget = gtk.gtk_print_unix_dialog_new("Print", nullptr);
  auto* dialog = reinterpret_cast<GtkPrintUnixDialog*>(widget);
  GtkPrintSettings* settings = MakeSettings(gtk, request);
  gtk.gtk_print_settings_set_n_copies(settings, std::max(request.copies, 1));
  gtk.gtk_print_settings_set_collate(settings, request.collate);
  gtk.gtk_print_unix_dialog_set_settings(dialog, settings);
  gtk.g_object_unref(settings);
  GtkPageSetup* setup = MakePageSetup(gtk, request);
  gtk.gtk_print_unix_dialog_set_page_setup(dialog, setup);
  gtk.g_object_unref(setup);
  // Paper and orientation on the dialog's own page, as the Windows dialog
  // has them behind its printer's properties.
  gtk.gtk_print_unix_dialog_set_embed_page_setup(dialog, TRUE);

  return RunModal(gtk, widget, request.owner, [&] {
    DialogChoice read = *choice;
    GtkPrinter* printer = gtk.gtk_print_unix_dialog_get_selected_printer(dialog);
    read.printer = printer ? gtk.gtk_printer_get_name(printer) : request.printer;
    ReadPageSetup(gtk, gtk.gtk_print_unix_dialog_get_page_setup(dialog), &read);
    // GTK keeps the paper across a change of printer; Windows gives the new
    // printer its own defaults. A paper the user left as offered follows the
    // printer, one the user changed stays.
    if (read.printer != request.printer && SamePaper(read.paper, request.paper))
      read.paper = DialogPaper{};
    GtkPrintSettings* chosen = gtk.gtk_print_unix_dialog_get_settings(dialog);
    read.copies = gtk.gtk_print_settings_get_n_copies(chosen);
    read.collate = gtk.gtk_print_settings_get_collate(chosen);
    read.allPages = gtk.gtk_print_settings_get_print_pages(chosen) != GTK_PRINT_PAGES_RANGES;
    std::vector<PageSpan> spans;
    if (!read.allPages) {
      gint count = 0;
      GtkPageRange* ranges = gtk.gtk_print_settings_get_page_ranges(chosen, &count);
      for (gint i = 0; i < count; ++i) spans.push_back({ranges[i].start, ranges[i].end});
      gtk.g_free(ranges);
    }
    const PageRange range =
        FoldPageRanges(spans.data(), spans.size(), request.minPage, request.maxPage);
    read.fromPage = range.from;
    read.toPage = range.to;
    gtk.g_object_unref(chosen);
    *choice = read;
  });
}

bool RunPageSetupDialog(const GtkLibrary& gtk, const DialogRequest& request, DialogChoice* choice) {
  CupsOnly cupsOnly(gtk);
  GtkWidget* widget = gtk.gtk_page_setup_unix_dialog_new("Page Setup", nullptr);
  auto* dialog = reinterpret_cast<GtkPageSetupUnixDialog*>(widget);
  // The dialog formats for this printer at first (once GTK has listed it).
  GtkPrintSettings* settings = MakeSettings(gtk, request);
  if (!request.printer.empty())
    gtk.gtk_print_settings_set(settings, "format-for-printer", request.printer.c_str());
  gtk.gtk_page_setup_unix_dialog_set_print_settings(dialog, settings);
  gtk.g_object_unref(settings);
  GtkPageSetup* setup = MakePageSetup(gtk, request);
  gtk.gtk_page_setup_unix_dialog_set_page_setup(dialog, setup);
  gtk.g_object_unref(setup);

  return RunModal(gtk, widget, request.owner, [&] {
    DialogChoice read = *choice;
    ReadPageSetup(gtk, gtk.gtk_page_setup_unix_dialog_get_page_setup(dialog), &read);
    // The dialog names the printer chosen under "Format for" here; with "Any
    // Printer" it names none and the printer stays.
    GtkPrintSettings* chosen = gtk.gtk_page_setup_unix_dialog_get_print_settings(dialog);
    const gchar* formatFor =
        chosen ? gtk.gtk_print_settings_get(chosen, "format-for-printer") : nullptr;
    read.printer = formatFor && *formatFor ? formatFor : request.printer;
    *choice = read;
  });
}

}  // namespace

const char* DialogProblemText(DialogProblem reason) {
  switch (reason) {
    case DialogProblem::Gtk2InProcess:
      return "tarnwick: no print dialog: GTK 2 is loaded in this process (the Java GTK look and "
             "feel? start Java with -Djdk.gtk.version=3)";
    case DialogProblem::NoGtk3:
      return "tarnwick: no print dialog: GTK 3 (libgtk-3.so.0) could not be loaded";
    case DialogProblem::NoDisplay: return "tarnwick: no print dialog: no display";
    case DialogProblem::DisplaySilent:
      return "tarnwick: no print dialog: the display does not answer (DISPLAY)";
    case DialogProblem::NoProblem: break;
  }
  return "";
}

DialogOutcome RunGtkDialog(const DialogRequest& request, DialogChoice* choice) {
  const GtkLibrary* gtk = nullptr;
  std::unique_ptr<GdkLock> lock;
  if (DialogProblem reason = OpenGtk(&gtk, &lock); reason != DialogProblem::NoProblem) {
    ReportOnce(reason);
    return {DialogResult::Unavailable, reason};
  }
  const bool confirmed = request.printDialog ? RunPrintDialog(*gtk, request, choice)
                                             : RunPageSetupDialog(*gtk, request, choice);
  return {confirmed ? DialogResult::Confirmed : DialogResult::Cancelled, DialogProblem::NoProblem};
}

bool ShowGtkErrorBox(unsigned long owner, const std::string& text, const std::string& caption) {
  const GtkLibrary* gtk = nullptr;
  std::unique_ptr<GdkLock> lock;
  if (OpenGtk(&gtk, &lock) != DialogProblem::NoProblem) return false;
  GtkWidget* box = gtk->gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                               GTK_BUTTONS_OK, "%s", text.c_str());
  gtk->gtk_window_set_title(reinterpret_cast<GtkWindow*>(box), caption.c_str());
  RunModal(*gtk, box, owner, [] {});
  return true;
}

}  // namespace tarnwick::cups
