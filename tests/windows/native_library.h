// The thirteen native methods of NativePrinterJob as a JVM binds them: the
// library is loaded by path and each method is looked up by its export name.
// On i386 Windows the methods are __stdcall (JNICALL), undecorated.
#pragma once

#include <jni.h>

#include <string>

#include "native/native_method_list.h"

namespace tarnwick::host {

// One pointer for each method of native/native_method_list.h.
struct NativeMethods {
#define TARNWICK_METHOD_SLOT(ret, name, params) ret(JNICALL* name) params = nullptr;
  TARNWICK_NATIVE_METHODS(TARNWICK_METHOD_SLOT)
#undef TARNWICK_METHOD_SLOT
};

// The loaded library. Load fills `methods` and returns "" or says what failed
// (the library, or the first method that could not be found).
class NativeLibrary {
 public:
  NativeLibrary() = default;
  ~NativeLibrary();
  NativeLibrary(const NativeLibrary&) = delete;
  NativeLibrary& operator=(const NativeLibrary&) = delete;

  std::string Load(const std::string& path);
  // True when the export exists under exactly this name.
  bool HasExport(const char* name) const;
  // The platform's module handle (HMODULE on Windows), for the platform spy.
  void* handle() const { return handle_; }

  NativeMethods methods;

 private:
  void* Find(const char* name) const;
  void* handle_ = nullptr;
};

// The export name of a method: the JNI short name.
std::string ExportName(const char* method);

}  // namespace tarnwick::host
