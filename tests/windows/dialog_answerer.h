// DialogAnswerer (Windows only): the user in front of the real print
// dialogs. A thread waits for the next visible dialog window (class #32770)
// of this process, optionally picks a page range or landscape, and presses
// OK or Cancel, the way a person would, through the dialog's own controls.
#pragma once

#include <windows.h>

#include <atomic>
#include <string>
#include <thread>

namespace tarnwick::host {

struct DialogAnswer {
  bool confirm = true;
  int fromPage = 0, toPage = 0;  // 0: leave the page fields as offered
  bool landscape = false;        // print-setup dialog: choose landscape
  std::wstring printer;          // choose this printer ("" keeps the chosen one)

  static DialogAnswer Confirm() { return DialogAnswer(); }
  static DialogAnswer Cancel() {
    DialogAnswer answer;
    answer.confirm = false;
    return answer;
  }
  static DialogAnswer ConfirmPages(int from, int to) {
    DialogAnswer answer;
    answer.fromPage = from;
    answer.toPage = to;
    return answer;
  }
  static DialogAnswer ConfirmLandscape() {
    DialogAnswer answer;
    answer.landscape = true;
    return answer;
  }
  static DialogAnswer ConfirmPrinter(const std::string& name) {
    DialogAnswer answer;
    answer.printer.assign(name.begin(), name.end());
    return answer;
  }
};

class DialogAnswerer {
 public:
  explicit DialogAnswerer(DialogAnswer answer);
  ~DialogAnswerer();  // joins; gives up waiting after the timeout
  DialogAnswerer(const DialogAnswerer&) = delete;
  DialogAnswerer& operator=(const DialogAnswerer&) = delete;

  // After the dialog call returned: whether a dialog was seen and answered,
  // and its title.
  bool answered();
  std::wstring title();

 private:
  void Run();
  DialogAnswer answer_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> answered_{false};
  std::wstring title_;
  std::thread thread_;
};

}  // namespace tarnwick::host
