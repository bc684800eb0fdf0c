// Loading the library and binding its methods by name, as a JVM does:
// LoadLibraryW and GetProcAddress on Windows, dlopen and dlsym elsewhere.
#include "tests/windows/native_methods.h"

#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace tarnwick::host {

std::string ExportName(const char* method) {
  return std::string("Java_calvorne_core_print_NativePrinterJob_") + method;
}

#ifdef _WIN32
namespace {
std::wstring Widen(const std::string& text) {
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  std::wstring wide(length > 0 ? size_t(length) : 1, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, &wide[0], length);
  wide.resize(wide.size() - 1);
  return wide;
}
}  // namespace

NativeLibrary::~NativeLibrary() {
  if (handle_) FreeLibrary(static_cast<HMODULE>(handle_));
}

void* NativeLibrary::Find(const char* name) const {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

std::string NativeLibrary::Load(const std::string& path) {
  handle_ = LoadLibraryW(Widen(path).c_str());
  if (!handle_) return "LoadLibraryW failed with error " + std::to_string(GetLastError());
#else
NativeLibrary::~NativeLibrary() {
  if (handle_) dlclose(handle_);
}

void* NativeLibrary::Find(const char* name) const { return dlsym(handle_, name); }

std::string NativeLibrary::Load(const std::string& path) {
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) return std::string("dlopen failed: ") + dlerror();
#endif
  std::string missing;
  auto bind = [&](auto& slot, const char* method) {
    void* address = Find(ExportName(method).c_str());
    if (!address && missing.empty()) missing = "no export " + ExportName(method);
    std::memcpy(&slot, &address, sizeof(slot));
  };
  bind(methods.pageSetupDialog, "pageSetupDialog");
  bind(methods.printDialog, "printDialog");
  bind(methods.getPageWidth, "getPageWidth");
  bind(methods.getPageHeight, "getPageHeight");
  bind(methods.getPageCrossFeedResolution, "getPageCrossFeedResolution");
  bind(methods.getPageFeedResolution, "getPageFeedResolution");
  bind(methods.getPrinterName, "getPrinterName");
  bind(methods.startDoc, "startDoc");
  bind(methods.endDoc, "endDoc");
  bind(methods.startPage, "startPage");
  bind(methods.endPage, "endPage");
  bind(methods.prepareDrawing, "prepareDrawing");
  bind(methods.drawBytes, "drawBytes");
  return missing;
}

bool NativeLibrary::HasExport(const char* name) const { return Find(name) != nullptr; }

}  // namespace tarnwick::host
