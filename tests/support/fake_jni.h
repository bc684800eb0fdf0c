// FakeJni: a JNI environment without a Java VM, for driving the exported
// native methods from C++ (Linux tests, the fuzz target, the Windows test host).
//
// Its function table is the JDK's own JNINativeInterface_ (from jni.h), so
// the library calls it exactly as it calls a VM. A small set of functions is
// implemented for real, with the checks a VM makes:
//
//   strings        NewString, GetStringLength, GetStringChars, ReleaseStringChars
//                  (every GetStringChars must be handed back; OutstandingStringChars
//                  counts the ones that were not)
//   int arrays     GetArrayLength, SetIntArrayRegion, GetIntArrayRegion (a region
//                  outside the array leaves an ArrayIndexOutOfBoundsException
//                  pending and writes nothing)
//   NIO buffers    GetDirectBufferAddress, GetDirectBufferCapacity (a non-direct
//                  buffer, or an object that is no buffer, gives null and -1)
//   exceptions     ExceptionCheck, ExceptionOccurred, ExceptionClear
//   other          GetVersion, DeleteLocalRef
//
// Every other slot of the table aborts the process with the slot's index and
// name, so a call the library is not expected to make cannot go unnoticed.
//
// Misuse that a real VM would not survive (a null or foreign handle where an
// object is required, chars handed back that were never taken) is recorded as
// fatal instead of crashing; misuse a VM tolerates but JNI forbids (a call
// with an exception pending) is recorded as plain misuse. Tests assert
// Misuses() is empty, or look for the text they expect in it.
//
// Objects made by the helpers below live as long as the FakeJni. A FakeJni is
// meant for one thread at a time, like a JNIEnv.
#pragma once

#include <jni.h>

#include <cstddef>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace tarnwick::testing {

class FakeJni {
 public:
  FakeJni();
  ~FakeJni();
  FakeJni(const FakeJni&) = delete;
  FakeJni& operator=(const FakeJni&) = delete;

  // The environment to pass as the first argument of a native method.
  JNIEnv* env();
  // The class to pass as the second argument: the methods are static.
  jclass self();

  // --- Java objects for the arguments ----------------------------------
  jstring MakeString(const std::u16string& text);
  jstring MakeString(const char* ascii);  // each byte one UTF-16 unit
  jintArray MakeIntArray(jsize length, jint fill = 0);
  // A direct buffer over memory that stays the caller's.
  jobject MakeDirectBuffer(void* address, jlong capacity);
  // A heap (non-direct) buffer: it has no address for native code.
  jobject MakeHeapBuffer(jlong capacity);
  // Any object that is neither string, array nor buffer.
  jobject MakeObject();

  // --- Reading back -----------------------------------------------------
  // The text of a string (one the test made or one NewString returned);
  // aborts on a handle that is not a string of this environment.
  std::u16string StringText(jstring text) const;
  static std::string ToAscii(const std::u16string& text);  // '?' for non-ASCII
  std::vector<jint> IntArrayValues(jintArray array) const;
  // Strings the library made with NewString, in order.
  const std::vector<jstring>& StringsMade() const { return stringsMade_; }

  // --- What the library left behind --------------------------------------
  bool ExceptionPending() const { return pending_ != nullptr; }
  std::string PendingExceptionClass() const;  // "" when none
  void ClearException() { pending_ = nullptr; }
  size_t OutstandingStringChars() const { return stringChars_.size(); }
  const std::vector<std::string>& Misuses() const { return misuses_; }
  bool HadFatalMisuse() const { return fatalMisuses_ > 0; }
  // Calls of one JNI function by its name in jni.h, e.g. "SetIntArrayRegion".
  int CallCount(const std::string& function) const;
  // Forgets misuses, call counts and any pending exception; objects stay.
  void ResetRecords();

 private:
  struct Object;
  struct EnvBlock;
  struct Table;  // the implemented JNI functions (fake_jni.cpp)

  static FakeJni& From(JNIEnv* env);
  void Count(const char* function);
  void Misuse(const std::string& what, bool fatal);
  // The object behind a handle if it is one of this environment's, else
  // null after recording a fatal misuse that names the call.
  Object* Resolve(jobject handle, const char* function);
  jstring NewLibraryString(const jchar* chars, jsize length);
  const jchar* AcquireChars(Object& string);
  bool ReleaseChars(Object& string, const jchar* chars);
  void Throw(const char* exceptionClass);
  jobject Add(std::unique_ptr<Object> object);

  std::unique_ptr<EnvBlock> block_;
  std::vector<std::unique_ptr<Object>> objects_;
  std::set<const Object*> known_;
  std::map<const jchar*, std::pair<Object*, std::unique_ptr<jchar[]>>> stringChars_;
  std::vector<jstring> stringsMade_;
  std::map<std::string, int> calls_;
  std::vector<std::string> misuses_;
  int fatalMisuses_ = 0;
  jobject self_ = nullptr;
  jobject pending_ = nullptr;
};

}  // namespace tarnwick::testing
