// NativePrinterJob's thirteen native methods (calvorne.core.print): the one
// list of them. TARNWICK_NATIVE_METHODS(X) expands X(result, name, parameters)
// for each, in the order of the Java class; the parameters are those that a
// static native receives (the environment, the class, then the Java
// arguments). jni_exports.cpp holds the list against the header that javac
// derives from the Java class; the export checks, the test hosts and the fuzz
// target expand it for their own tables. CMake (TarnwickJni.cmake) and the
// Wine tests read the names from here too, from each entry's "X(type, name,".
#pragma once

#include <jni.h>

// clang-format off
#define TARNWICK_NATIVE_METHODS(X)                                                                 \
  X(jboolean, pageSetupDialog, (JNIEnv*, jclass))                                                  \
  X(jboolean, printDialog, (JNIEnv*, jclass, jint pageCount, jintArray range))                     \
  X(jint, getPageWidth, (JNIEnv*, jclass))                                                         \
  X(jint, getPageHeight, (JNIEnv*, jclass))                                                        \
  X(jint, getPageCrossFeedResolution, (JNIEnv*, jclass))                                           \
  X(jint, getPageFeedResolution, (JNIEnv*, jclass))                                                \
  X(jstring, getPrinterName, (JNIEnv*, jclass))                                                    \
  X(jboolean, startDoc, (JNIEnv*, jclass, jstring docName))                                        \
  X(jboolean, endDoc, (JNIEnv*, jclass))                                                           \
  X(jboolean, startPage, (JNIEnv*, jclass))                                                        \
  X(jboolean, endPage, (JNIEnv*, jclass))                                                          \
  X(jint, prepareDrawing,                                                                          \
    (JNIEnv*, jclass, jint srcWidth, jint srcHeight, jint left, jint top, jint width, jint height)) \
  X(jboolean, drawBytes, (JNIEnv*, jclass, jobject buffer, jint rowPitch, jint rows))
// clang-format on

// The export name of a method: the JNI short name.
#define TARNWICK_NATIVE_EXPORT(name) Java_calvorne_core_print_NativePrinterJob_##name
#define TARNWICK_NATIVE_EXPORT_PREFIX "Java_calvorne_core_print_NativePrinterJob_"
