// The thirteen exported native methods of calvorne.core.print.NativePrinterJob
// (native/native_method_list.h), declared for C++ callers that link the exports
// statically (the robustness tests, the JNI-boundary fuzz target and the
// soak) and call them exactly as a VM calls a static native: the environment
// first, then the class, then the Java arguments.
#pragma once

#include <jni.h>

#include "native/native_method_list.h"

#define TARNWICK_DECLARE_NATIVE(ret, name, params) \
  extern "C" ret JNICALL TARNWICK_NATIVE_EXPORT(name) params;
TARNWICK_NATIVE_METHODS(TARNWICK_DECLARE_NATIVE)
#undef TARNWICK_DECLARE_NATIVE
