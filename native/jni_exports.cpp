// The thirteen native methods of calvorne.core.print.NativePrinterJob.
//
// Every export has the same thin shape: take the session lock, check the
// arguments, call one session operation, map its result. The lock is held
// until the export returns, the JNI calls on its arguments included, so that
// calls from several Java threads run one after another. Failures are
// reported by the result alone (false, 0, -1 or null); no C++ exception ever
// unwinds into the VM.
#include <jni.h>

#include "native/print_session.h"

#define TARNWICK_EXPORT(ret, name) \
  extern "C" JNIEXPORT ret JNICALL Java_calvorne_core_print_NativePrinterJob_##name

namespace {

using tarnwick::PageMetrics;

// Runs body, turning any escaping exception into the method's failure result.
template <typename Result, typename Body>
Result Guarded(Result failure, Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return failure;
  }
}

jboolean ToJava(bool value) { return value ? JNI_TRUE : JNI_FALSE; }

template <typename Field>
jint Metric(Field field) {
  const tarnwick::SessionLock lock;
  return Guarded<jint>(-1, [&] {
    const PageMetrics* metrics = tarnwick::QueryPageMetrics();
    return metrics ? jint(metrics->*field) : jint(-1);
  });
}

// The characters of a Java string, handed back on every path.
class StringChars {
 public:
  StringChars(JNIEnv* env, jstring text)
      : env_(env), text_(text), chars_(text ? env->GetStringChars(text, nullptr) : nullptr) {}
  ~StringChars() {
    if (chars_) env_->ReleaseStringChars(text_, chars_);
  }
  StringChars(const StringChars&) = delete;
  StringChars& operator=(const StringChars&) = delete;
  const jchar* chars() const { return chars_; }

 private:
  JNIEnv* env_;
  jstring text_;
  const jchar* chars_;
};

}  // namespace

TARNWICK_EXPORT(jboolean, pageSetupDialog)(JNIEnv*, jobject) {
  const tarnwick::SessionLock lock;
  return Guarded<jboolean>(JNI_FALSE,
                           []() -> jboolean { return ToJava(tarnwick::PageSetupDialog()); });
}

TARNWICK_EXPORT(jboolean, printDialog)(JNIEnv* env, jobject, jint pageCount, jintArray range) {
  const tarnwick::SessionLock lock;
  // Written back whatever the outcome; a cancelled dialog leaves 0, 0.
  jint chosen[2] = {0, 0};
  const jboolean result = Guarded<jboolean>(JNI_FALSE, [&] {
    int32_t buffer[2] = {0, 0};
    const bool confirmed = tarnwick::PrintDialog(pageCount, buffer);
    chosen[0] = buffer[0];
    chosen[1] = buffer[1];
    return ToJava(confirmed);
  });
  // A short array leaves the VM's bounds exception pending for the caller.
  if (range) env->SetIntArrayRegion(range, 0, 2, chosen);
  return result;
}

TARNWICK_EXPORT(jint, getPageWidth)(JNIEnv*, jobject) { return Metric(&PageMetrics::horzRes); }

TARNWICK_EXPORT(jint, getPageHeight)(JNIEnv*, jobject) { return Metric(&PageMetrics::vertRes); }

TARNWICK_EXPORT(jint, getPageCrossFeedResolution)(JNIEnv*, jobject) {
  return Metric(&PageMetrics::logPixelsX);
}

TARNWICK_EXPORT(jint, getPageFeedResolution)(JNIEnv*, jobject) {
  return Metric(&PageMetrics::logPixelsY);
}

TARNWICK_EXPORT(jstring, getPrinterName)(JNIEnv* env, jobject) {
  const tarnwick::SessionLock lock;
  return Guarded<jstring>(nullptr, [&] {
    jstring name = nullptr;
    tarnwick::WithPrinterName([&](const WCHAR* chars, size_t length) {
      name = env->NewString(reinterpret_cast<const jchar*>(chars), jsize(length));
    });
    return name;
  });
}

TARNWICK_EXPORT(jboolean, startDoc)(JNIEnv* env, jobject, jstring docName) {
  const tarnwick::SessionLock lock;
  return Guarded<jboolean>(JNI_FALSE, [&]() -> jboolean {
    if (!docName) return JNI_FALSE;
    const StringChars name(env, docName);
    if (!name.chars()) return JNI_FALSE;
    const jsize length = env->GetStringLength(docName);
    if (length < 0) return JNI_FALSE;
    return ToJava(tarnwick::StartDoc(name.chars(), size_t(length)));
  });
}

TARNWICK_EXPORT(jboolean, endDoc)(JNIEnv*, jobject) {
  const tarnwick::SessionLock lock;
  return Guarded<jboolean>(JNI_FALSE, []() -> jboolean { return ToJava(tarnwick::EndDoc()); });
}

TARNWICK_EXPORT(jboolean, startPage)(JNIEnv*, jobject) {
  const tarnwick::SessionLock lock;
  return Guarded<jboolean>(JNI_FALSE, []() -> jboolean { return ToJava(tarnwick::StartPage()); });
}

TARNWICK_EXPORT(jboolean, endPage)(JNIEnv*, jobject) {
  const tarnwick::SessionLock lock;
  return Guarded<jboolean>(JNI_FALSE, []() -> jboolean { return ToJava(tarnwick::EndPage()); });
}

TARNWICK_EXPORT(jint, prepareDrawing)
(JNIEnv*, jobject, jint srcWidth, jint srcHeight, jint left, jint top, jint width, jint height) {
  const tarnwick::SessionLock lock;
  return Guarded<jint>(0, [&] {
    return jint(tarnwick::PrepareDrawing(srcWidth, srcHeight, left, top, width, height));
  });
}

TARNWICK_EXPORT(jboolean, drawBytes)
(JNIEnv* env, jobject, jobject buffer, jint rowPitch, jint rows) {
  const tarnwick::SessionLock lock;
  return Guarded<jboolean>(JNI_FALSE, [&]() -> jboolean {
    // Without a printer DC and a placed image the buffer is not looked at.
    if (!buffer || !tarnwick::ImageAwaitsRows()) return JNI_FALSE;
    const auto* address = static_cast<const uint8_t*>(env->GetDirectBufferAddress(buffer));
    if (!address) return JNI_FALSE;
    const jlong capacity = env->GetDirectBufferCapacity(buffer);
    return ToJava(tarnwick::DrawBytes(address, capacity, rowPitch, rows));
  });
}
