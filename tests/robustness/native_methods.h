// The thirteen exported native methods of calvorne.core.print.NativePrinterJob,
// declared for C++ callers that link the exports statically (the robustness
// tests, the JNI-boundary fuzz target and the soak) and call them exactly as a
// VM does: environment first, then the object, then the Java arguments.
#pragma once

#include <jni.h>

#define TARNWICK_NATIVE(ret, name) \
  extern "C" ret JNICALL Java_calvorne_core_print_NativePrinterJob_##name

TARNWICK_NATIVE(jboolean, pageSetupDialog)(JNIEnv*, jobject);
TARNWICK_NATIVE(jboolean, printDialog)(JNIEnv*, jobject, jint pageCount, jintArray range);
TARNWICK_NATIVE(jint, getPageWidth)(JNIEnv*, jobject);
TARNWICK_NATIVE(jint, getPageHeight)(JNIEnv*, jobject);
TARNWICK_NATIVE(jint, getPageCrossFeedResolution)(JNIEnv*, jobject);
TARNWICK_NATIVE(jint, getPageFeedResolution)(JNIEnv*, jobject);
TARNWICK_NATIVE(jstring, getPrinterName)(JNIEnv*, jobject);
TARNWICK_NATIVE(jboolean, startDoc)(JNIEnv*, jobject, jstring docName);
TARNWICK_NATIVE(jboolean, endDoc)(JNIEnv*, jobject);
TARNWICK_NATIVE(jboolean, startPage)(JNIEnv*, jobject);
TARNWICK_NATIVE(jboolean, endPage)(JNIEnv*, jobject);
TARNWICK_NATIVE(jint, prepareDrawing)
(JNIEnv*, jobject, jint srcWidth, jint srcHeight, jint left, jint top, jint width, jint height);
TARNWICK_NATIVE(jboolean, drawBytes)(JNIEnv*, jobject, jobject buffer, jint rowPitch, jint rows);

#undef TARNWICK_NATIVE
