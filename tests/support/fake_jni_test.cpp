// Tests of the fake JNI environment itself: the tests of the exports trust it
// to answer as a VM does and to catch the misuse a VM would punish.
#include "tests/support/fake_jni.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace tarnwick::testing {
namespace {

TEST(FakeJni, StringsRoundTripAndEveryAcquisitionIsCounted) {
  FakeJni jni;
  JNIEnv* env = jni.env();
  // The text has eight UTF-16 units, with ü at index 3 as the single unit 0xFC; in UTF-8 it would
  // take nine bytes, so a length counted in bytes would fail here.
  jstring text = jni.MakeString(u"Dok\u00fcment");
  EXPECT_EQ(env->GetStringLength(text), 8);
  const jchar* chars = env->GetStringChars(text, nullptr);
  ASSERT_NE(chars, nullptr);
  EXPECT_EQ(chars[3], 0xFC);
  EXPECT_EQ(jni.OutstandingStringChars(), 1u);
  env->ReleaseStringChars(text, chars);
  EXPECT_EQ(jni.OutstandingStringChars(), 0u);

  const jchar made[] = {'P', 'D', 'F'};
  jstring name = env->NewString(made, 3);
  EXPECT_EQ(FakeJni::ToAscii(jni.StringText(name)), "PDF");
  // Only strings created through NewString are listed, so the one from MakeString above does not
  // count.
  ASSERT_EQ(jni.StringsMade().size(), 1u);
  EXPECT_EQ(jni.StringsMade()[0], name);
  EXPECT_TRUE(jni.Misuses().empty());
}

TEST(FakeJni, ReleasingForeignCharactersIsFatalMisuse) {
  FakeJni jni;
  jstring a = jni.MakeString("a");
  jstring b = jni.MakeString("b");
  const jchar* chars = jni.env()->GetStringChars(a, nullptr);
  jni.env()->ReleaseStringChars(b, chars);
  EXPECT_TRUE(jni.HadFatalMisuse());
  // The characters belong to a, so handing them back with b must not settle the acquisition, which
  // stays outstanding.
  EXPECT_EQ(jni.OutstandingStringChars(), 1u);
}

struct RegionCase {
  const char* name;
  jsize arrayLength;
  jsize start;
  jsize count;
  bool inside;
};

TEST(FakeJni, SetIntArrayRegionChecksBoundsLikeAVm) {
  // In the last case 3 + 0x7fffffff does not fit in a jsize; a check that wrapped to a negative
  // end would wrongly accept the region.
  const RegionCase cases[] = {
      {"whole array", 2, 0, 2, true},
      {"tail", 3, 1, 2, true},
      {"empty at end", 2, 2, 0, true},
      {"too short", 1, 0, 2, false},
      {"negative start", 4, -1, 2, false},
      {"negative count", 4, 0, -1, false},
      {"end overflows", 4, 3, 0x7fffffff, false},
  };
  for (const RegionCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh environment for each case keeps a pending exception from one rejected region out of
    // the next.
    FakeJni jni;
    jintArray array = jni.MakeIntArray(c.arrayLength, -7);
    // Two values cover every accepted case; a larger count has to be rejected before the source is
    // read.
    const jint values[] = {11, 22};
    jni.env()->SetIntArrayRegion(array, c.start, c.count, values);
    EXPECT_EQ(jni.ExceptionPending(), !c.inside);
    EXPECT_EQ(jni.env()->ExceptionCheck(), c.inside ? JNI_FALSE : JNI_TRUE);
    if (!c.inside) {
      EXPECT_EQ(jni.PendingExceptionClass(), "java/lang/ArrayIndexOutOfBoundsException");
      // The fill of -7 differs from both source values, so even a partial write before the
      // rejection would show.
      EXPECT_EQ(jni.IntArrayValues(array), std::vector<jint>(size_t(c.arrayLength), -7));
    }
    EXPECT_FALSE(jni.HadFatalMisuse());
  }
}

TEST(FakeJni, SetIntArrayRegionOnNullIsFatalButSurvived) {
  FakeJni jni;
  const jint values[] = {1, 2};
  jni.env()->SetIntArrayRegion(nullptr, 0, 2, values);
  EXPECT_TRUE(jni.HadFatalMisuse());
  EXPECT_TRUE(jni.ExceptionPending());
}

TEST(FakeJni, CallsWithAnExceptionPendingAreMisuse) {
  FakeJni jni;
  jintArray shortArray = jni.MakeIntArray(1);
  const jint values[] = {1, 2};
  jni.env()->SetIntArrayRegion(shortArray, 0, 2, values);
  // The exception from the short array is deliberately left pending. MakeString does not go
  // through the env, so GetStringLength is the one call recorded.
  jni.env()->GetStringLength(jni.MakeString("x"));
  ASSERT_EQ(jni.Misuses().size(), 1u);
  EXPECT_NE(jni.Misuses()[0].find("GetStringLength"), std::string::npos);
  EXPECT_FALSE(jni.HadFatalMisuse());
}

TEST(FakeJni, BuffersAnswerAddressAndCapacityOnlyWhenDirect) {
  FakeJni jni;
  uint8_t memory[12] = {};
  struct Case {
    const char* name;
    jobject buffer;
    void* address;
    jlong capacity;
    bool fatal;
  } cases[] = {
      {"direct", jni.MakeDirectBuffer(memory, 12), memory, 12, false},
      {"heap", jni.MakeHeapBuffer(12), nullptr, -1, false},
      {"not a buffer", jni.MakeString("x"), nullptr, -1, false},
      {"null", nullptr, nullptr, -1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one environment because their handles belong to it; resetting drops the
    // records but keeps the objects.
    jni.ResetRecords();
    EXPECT_EQ(jni.env()->GetDirectBufferCapacity(c.buffer), c.capacity);
    EXPECT_EQ(jni.env()->GetDirectBufferAddress(c.buffer), c.address);
    EXPECT_EQ(jni.HadFatalMisuse(), c.fatal);
  }
}

TEST(FakeJni, ForeignReferencesAreFatalMisuse) {
  FakeJni jni;
  int notAnObject = 0;
  // The handle points to a plain int, so it has to be refused before anything reads it as an
  // object.
  jni.env()->GetStringLength(reinterpret_cast<jstring>(&notAnObject));
  EXPECT_TRUE(jni.HadFatalMisuse());
}

TEST(FakeJniDeathTest, AnUnprovidedSlotAbortsNamingIt) {
  FakeJni jni;
  // EXPECT_DEATH runs the call in a child process, so this environment survives for the second
  // check. The pattern is a regular expression, hence the escaped parentheses; index 6 counts the
  // table's four reserved slots, then GetVersion and DefineClass.
  EXPECT_DEATH(jni.env()->FindClass("java/lang/String"), "slot 6 \\(FindClass\\)");
  EXPECT_DEATH(jni.env()->NewIntArray(2), "NewIntArray");
}

}  // namespace
}  // namespace tarnwick::testing
