// Loading the library and binding its methods by name, as a JVM does:
// LoadLibraryW and GetProcAddress on Windows, dlopen and dlsym elsewhere.
#include "tests/windows/native_library.h"

#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace tarnwick::host {

std::string ExportName(const char* method) {
  return std::string(TARNWICK_NATIVE_EXPORT_PREFIX) + method;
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
#define TARNWICK_BIND_METHOD(ret, name, params) bind(methods.name, #name);
  TARNWICK_NATIVE_METHODS(TARNWICK_BIND_METHOD)
#undef TARNWICK_BIND_METHOD
  return missing;
}

bool NativeLibrary::HasExport(const char* name) const { return Find(name) != nullptr; }

}  // namespace tarnwick::host
