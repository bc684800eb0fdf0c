// The thirteen native methods of NativePrinterJob as a JVM binds them: the
// library is loaded by path and each method is looked up by its export name.
// On i386 Windows the methods are __stdcall (JNICALL), undecorated.
#pragma once

#include <jni.h>

#include <string>

namespace tarnwick::host {

struct NativeMethods {
  jboolean(JNICALL* pageSetupDialog)(JNIEnv*, jobject) = nullptr;
  jboolean(JNICALL* printDialog)(JNIEnv*, jobject, jint pageCount, jintArray range) = nullptr;
  jint(JNICALL* getPageWidth)(JNIEnv*, jobject) = nullptr;
  jint(JNICALL* getPageHeight)(JNIEnv*, jobject) = nullptr;
  jint(JNICALL* getPageCrossFeedResolution)(JNIEnv*, jobject) = nullptr;
  jint(JNICALL* getPageFeedResolution)(JNIEnv*, jobject) = nullptr;
  jstring(JNICALL* getPrinterName)(JNIEnv*, jobject) = nullptr;
  jboolean(JNICALL* startDoc)(JNIEnv*, jobject, jstring docName) = nullptr;
  jboolean(JNICALL* endDoc)(JNIEnv*, jobject) = nullptr;
  jboolean(JNICALL* startPage)(JNIEnv*, jobject) = nullptr;
  jboolean(JNICALL* endPage)(JNIEnv*, jobject) = nullptr;
  jint(JNICALL* prepareDrawing)(JNIEnv*, jobject, jint srcWidth, jint srcHeight, jint left,
                                jint top, jint width, jint height) = nullptr;
  jboolean(JNICALL* drawBytes)(JNIEnv*, jobject, jobject buffer, jint rowPitch,
                               jint rows) = nullptr;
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
