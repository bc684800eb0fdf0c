// The fake JNI environment: its function table and the objects behind its
// handles. What each implemented function checks mirrors what a HotSpot VM
// does with the same arguments; where HotSpot would crash, the call is
// recorded as a fatal misuse and answered with a harmless value instead.
#include "tests/support/fake_jni.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace tarnwick::testing {

// The handle given to native code is the address of one of these, so a single struct serves all
// kinds and kind says which fields mean anything.
struct FakeJni::Object {
  enum class Kind { kPlain, kString, kIntArray, kDirectBuffer, kHeapBuffer, kThrowable };
  Kind kind = Kind::kPlain;
  std::u16string text;      // kString
  std::vector<jint> ints;   // kIntArray
  void* address = nullptr;  // kDirectBuffer
  jlong capacity = 0;       // both buffers
  std::string className;    // kThrowable
};

// Native code sees only env, whose functions pointer leads to table. From goes the other way, from
// the JNIEnv* to the block and on to owner.
struct FakeJni::EnvBlock {
  JNIEnv env;  // first, so that a JNIEnv* is also an EnvBlock*
  FakeJni* owner;
  JNINativeInterface_ table;
};

namespace {

// Slot names in table order, generated from the JDK's jni.h at build time.
const char* const kSlotNames[] = {
#include "fake_jni_slots.inc"
};
// The interface struct consists of pointer-sized members only, reserved ones included, so the
// division gives the number of slots.
constexpr size_t kSlotCount = sizeof(JNINativeInterface_) / sizeof(void*);
static_assert(sizeof(kSlotNames) / sizeof(kSlotNames[0]) == kSlotCount,
              "the slot names must match the layout of JNINativeInterface_");

[[noreturn]] void UnexpectedCall(size_t slot) {
  std::fprintf(stderr,
               "fake JNI: unexpected call of slot %u (%s); this environment does not provide it\n",
               unsigned(slot), kSlotNames[slot]);
  // abort need not flush open streams, so the message is pushed out first.
  std::fflush(stderr);
  std::abort();
}

// One trap per slot, so that the report can name the slot. A trap never
// returns, so its calling convention and arguments do not matter.
using TrapFunction = void(JNICALL*)();
template <size_t N>
void JNICALL Trap() {
  UnexpectedCall(N);
}
// Expands 0 to kSlotCount - 1 into one Trap instance each. A trap's position in the array is
// therefore its slot number, the same index that kSlotNames uses.
template <size_t... N>
constexpr std::array<TrapFunction, sizeof...(N)> MakeTraps(std::index_sequence<N...>) {
  return {&Trap<N>...};
}
constexpr auto kTraps = MakeTraps(std::make_index_sequence<kSlotCount>());

}  // namespace

// The implemented functions of the table. A nested class, so that they reach
// the environment's private records.
struct FakeJni::Table {
  using Kind = Object::Kind;

  // Calls that JNI forbids while an exception is pending are recorded.
  static void Enter(FakeJni& jni, const char* function, bool allowedWithPendingException = false) {
    // The call is counted before any check, so a misused call shows up in CallCount too. A pending
    // exception is recorded as non-fatal, and the function then carries on.
    jni.Count(function);
    if (!allowedWithPendingException && jni.ExceptionPending()) {
      jni.Misuse(std::string(function) + " called with an exception pending", false);
    }
  }

  // A null result means that the misuse is already recorded, so callers only have to return a
  // harmless value.
  static FakeJni::Object* ResolveKind(FakeJni& jni, jobject handle, Kind kind,
                                      const char* function) {
    FakeJni::Object* object = jni.Resolve(handle, function);
    if (object && object->kind != kind) {
      jni.Misuse(std::string(function) + " on an object of the wrong type", true);
      return nullptr;
    }
    return object;
  }

  // This one counts itself without Enter, so a pending exception is not held against it.
  static jint JNICALL GetVersion(JNIEnv* env) {
    FakeJni::From(env).Count("GetVersion");
    return JNI_VERSION_10;
  }

  static jthrowable JNICALL ExceptionOccurred(JNIEnv* env) {
    FakeJni& jni = FakeJni::From(env);
    Enter(jni, "ExceptionOccurred", true);
    return static_cast<jthrowable>(jni.pending_);
  }

  static void JNICALL ExceptionClear(JNIEnv* env) {
    FakeJni& jni = FakeJni::From(env);
    Enter(jni, "ExceptionClear", true);
    jni.ClearException();
  }

  static jboolean JNICALL ExceptionCheck(JNIEnv* env) {
    FakeJni& jni = FakeJni::From(env);
    Enter(jni, "ExceptionCheck", true);
    return jni.ExceptionPending() ? JNI_TRUE : JNI_FALSE;
  }

  static void JNICALL DeleteLocalRef(JNIEnv* env, jobject ref) {
    FakeJni& jni = FakeJni::From(env);
    Enter(jni, "DeleteLocalRef", true);
    // A null reference is allowed and ignored. Resolve only checks the handle; the object stays
    // owned by the environment and its handle stays known.
    if (ref) jni.Resolve(ref, "DeleteLocalRef");
  }

  static jstring JNICALL NewString(JNIEnv* env, const jchar* chars, jsize length) {
    FakeJni& jni = FakeJni::From(env);
    Enter(jni, "NewString");
    // Null characters are accepted with length 0, which makes an empty string.
    if (length < 0 || (length > 0 && !chars)) {
      jni.Misuse("NewString with a negative length or null characters", true);
      return nullptr;
    }
    return jni.NewLibraryString(chars, length);
  }

  static jsize JNICALL GetStringLength(JNIEnv* env, jstring text) {
    FakeJni& jni = FakeJni::From(env);
    Enter(jni, "GetStringLength");
    FakeJni::Object* string = ResolveKind(jni, text, Kind::kString, "GetStringLength");
    return string ? jsize(string->text.size()) : 0;
  }

  static const jchar* JNICALL GetStringChars(JNIEnv* env, jstring text, jboolean* isCopy) {
    FakeJni& jni = FakeJni::From(env);
    Enter(jni, "GetStringChars");
    FakeJni::Object* string = ResolveKind(jni, text, Kind::kString, "GetStringChars");
    if (!string) return nullptr;
    // The caller does get a copy, and each one has to be given back through ReleaseStringChars.
    if (isCopy) *isCopy = JNI_TRUE;
    return jni.AcquireChars(*string);
  }

  static void JNICALL ReleaseStringChars(JNIEnv* env, jstring text, const jchar* chars) {
    FakeJni& jni = FakeJni::From(env);
    // Releasing is allowed with an exception pending, so that native code can clean up before it
    // returns.
    Enter(jni, "ReleaseStringChars", true);
    FakeJni::Object* string = ResolveKind(jni, text, Kind::kString, "ReleaseStringChars");
    if (string && !jni.ReleaseChars(*string, chars)) {
      jni.Misuse("ReleaseStringChars with characters this string did not hand out", true);
    }
  }

  static jsize JNICALL GetArrayLength(JNIEnv* env, jarray array) {
    FakeJni& jni = FakeJni::From(env);
    Enter(jni, "GetArrayLength");
    FakeJni::Object* object = ResolveKind(jni, array, Kind::kIntArray, "GetArrayLength");
    return object ? jsize(object->ints.size()) : 0;
  }

  // The region check of a VM: start and length non-negative, end inside.
  static bool RegionInside(const FakeJni::Object& array, jsize start, jsize length) {
    // The sum is formed in long long because it can exceed jsize: start 1 with length 2147483647
    // ends at 2147483648. A region of length 0 that starts exactly at the end still counts as
    // inside.
    const auto size = static_cast<long long>(array.ints.size());
    return start >= 0 && length >= 0 && static_cast<long long>(start) + length <= size;
  }

  static void JNICALL SetIntArrayRegion(JNIEnv* env, jintArray array, jsize start, jsize length,
                                        const jint* values) {
    FakeJni& jni = FakeJni::From(env);
    Enter(jni, "SetIntArrayRegion");
    if (!array) {
      // A VM would crash here; the pending exception lets a test see it too.
      jni.Misuse("SetIntArrayRegion on a null array", true);
      jni.Throw("java/lang/NullPointerException");
      return;
    }
    FakeJni::Object* object = ResolveKind(jni, array, Kind::kIntArray, "SetIntArrayRegion");
    if (!object) return;
    // The bounds are checked before the buffer, so a bad region throws even when values is null. A
    // null buffer is accepted for length 0, where nothing is copied.
    if (!RegionInside(*object, start, length)) {
      jni.Throw("java/lang/ArrayIndexOutOfBoundsException");
      return;
    }
    if (length > 0 && !values) {
      jni.Misuse("SetIntArrayRegion from a null buffer", true);
      return;
    }
    std::copy(values, values + length, object->ints.begin() + start);
  }

  static void JNICALL GetIntArrayRegion(JNIEnv* env, jintArray array, jsize start, jsize length,
                                        jint* values) {
    FakeJni& jni = FakeJni::From(env);
    Enter(jni, "GetIntArrayRegion");
    // Unlike SetIntArrayRegion, a null array is only recorded as a fatal misuse here; no exception
    // becomes pending, and values is left as it was.
    FakeJni::Object* object = ResolveKind(jni, array, Kind::kIntArray, "GetIntArrayRegion");
    if (!object) return;
    if (!RegionInside(*object, start, length)) {
      jni.Throw("java/lang/ArrayIndexOutOfBoundsException");
      return;
    }
    if (length > 0 && !values) {
      jni.Misuse("GetIntArrayRegion into a null buffer", true);
      return;
    }
    std::copy(object->ints.begin() + start, object->ints.begin() + start + length, values);
  }

  // HotSpot reads the address field of a null buffer and crashes; an object
  // that is not a direct buffer gives null.
  static void* JNICALL GetDirectBufferAddress(JNIEnv* env, jobject buffer) {
    FakeJni& jni = FakeJni::From(env);
    Enter(jni, "GetDirectBufferAddress");
    if (!buffer) {
      jni.Misuse("GetDirectBufferAddress on a null buffer", true);
      return nullptr;
    }
    FakeJni::Object* object = jni.Resolve(buffer, "GetDirectBufferAddress");
    // A buffer of another kind is an ordinary answer, not a misuse, so the kind is tested here and
    // not through ResolveKind.
    return object && object->kind == Kind::kDirectBuffer ? object->address : nullptr;
  }

  // HotSpot answers -1 for null and for anything but a direct buffer.
  static jlong JNICALL GetDirectBufferCapacity(JNIEnv* env, jobject buffer) {
    FakeJni& jni = FakeJni::From(env);
    Enter(jni, "GetDirectBufferCapacity");
    // Null has to be answered before Resolve, which would record it as a fatal misuse.
    if (!buffer) return -1;
    FakeJni::Object* object = jni.Resolve(buffer, "GetDirectBufferCapacity");
    return object && object->kind == Kind::kDirectBuffer ? object->capacity : -1;
  }

  static void InstallTable(JNINativeInterface_& table) {
    // The traps go in first and the implemented functions then replace their own slots; in the
    // reverse order the traps would wipe them out. The members have different function types, so
    // each pointer is copied as bytes to slot * sizeof(void*).
    for (size_t slot = 0; slot < kSlotCount; ++slot) {
      std::memcpy(reinterpret_cast<char*>(&table) + slot * sizeof(void*), &kTraps[slot],
                  sizeof(void*));
    }
    table.GetVersion = GetVersion;
    table.ExceptionOccurred = ExceptionOccurred;
    table.ExceptionClear = ExceptionClear;
    table.ExceptionCheck = ExceptionCheck;
    table.DeleteLocalRef = DeleteLocalRef;
    table.NewString = NewString;
    table.GetStringLength = GetStringLength;
    table.GetStringChars = GetStringChars;
    table.ReleaseStringChars = ReleaseStringChars;
    table.GetArrayLength = GetArrayLength;
    table.SetIntArrayRegion = SetIntArrayRegion;
    table.GetIntArrayRegion = GetIntArrayRegion;
    table.GetDirectBufferAddress = GetDirectBufferAddress;
    table.GetDirectBufferCapacity = GetDirectBufferCapacity;
  }
};

static_assert(sizeof(TrapFunction) == sizeof(void*), "function pointers fill one slot each");

FakeJni::FakeJni() : block_(new EnvBlock()) {
  Table::InstallTable(block_->table);
  block_->env.functions = &block_->table;
  block_->owner = this;
  // The class handle passed to native methods is a plain object, so Resolve knows it, while any
  // use of it as a string or an array is recorded as a wrong type.
  self_ = MakeObject();
}

// Defined here because Object is complete only in this source, and a unique_ptr needs the complete
// type to delete what it holds.
FakeJni::~FakeJni() = default;

JNIEnv* FakeJni::env() { return &block_->env; }
jclass FakeJni::self() { return static_cast<jclass>(self_); }

// The cast relies on env being the first member of EnvBlock. It holds only for a JNIEnv* that came
// from env().
FakeJni& FakeJni::From(JNIEnv* env) { return *reinterpret_cast<EnvBlock*>(env)->owner; }

jobject FakeJni::Add(std::unique_ptr<Object> object) {
  // The raw address is taken before the move and becomes the handle. The vector holds pointers, so
  // its growth never moves an object, and handles stay valid as more are added.
  Object* raw = object.get();
  objects_.push_back(std::move(object));
  known_.insert(raw);
  return reinterpret_cast<jobject>(raw);
}

jstring FakeJni::MakeString(const std::u16string& text) {
  auto object = std::make_unique<Object>();
  object->kind = Object::Kind::kString;
  object->text = text;
  return static_cast<jstring>(Add(std::move(object)));
}

jstring FakeJni::MakeString(const char* ascii) {
  std::u16string text;
  // Going through unsigned char keeps a byte above 0x7F from being sign-extended: 0xE9 becomes
  // 0x00E9 and not 0xFFE9.
  for (const char* c = ascii; *c; ++c) text.push_back(char16_t(static_cast<unsigned char>(*c)));
  return MakeString(text);
}

jintArray FakeJni::MakeIntArray(jsize length, jint fill) {
  auto object = std::make_unique<Object>();
  object->kind = Object::Kind::kIntArray;
  // A negative length gives an empty array instead of a huge size_t.
  object->ints.assign(size_t(length < 0 ? 0 : length), fill);
  return static_cast<jintArray>(Add(std::move(object)));
}

jobject FakeJni::MakeDirectBuffer(void* address, jlong capacity) {
  auto object = std::make_unique<Object>();
  object->kind = Object::Kind::kDirectBuffer;
  // The memory stays the caller's; it is neither copied nor freed here, so it has to outlive every
  // use of the buffer.
  object->address = address;
  object->capacity = capacity;
  return Add(std::move(object));
}

// Native code never sees this capacity: for a heap buffer the address query gives null and the
// capacity query -1.
jobject FakeJni::MakeHeapBuffer(jlong capacity) {
  auto object = std::make_unique<Object>();
  object->kind = Object::Kind::kHeapBuffer;
  object->capacity = capacity;
  return Add(std::move(object));
}

jobject FakeJni::MakeObject() { return Add(std::make_unique<Object>()); }

std::u16string FakeJni::StringText(jstring text) const {
  const auto* object = reinterpret_cast<const Object*>(text);
  // The handle is looked up before it is dereferenced, so a foreign pointer is never read. A wrong
  // handle here is the test's own mistake, so it ends the run instead of being recorded as a
  // misuse.
  if (!known_.count(object) || object->kind != Object::Kind::kString) {
    std::fprintf(stderr,
                 "fake JNI: StringText on a handle that is no string of this environment\n");
    std::abort();
  }
  return object->text;
}

std::string FakeJni::ToAscii(const std::u16string& text) {
  std::string out;
  // Works on UTF-16 units, so a character outside the basic plane, stored as two surrogates,
  // becomes two question marks.
  for (char16_t c : text) out.push_back(c < 0x80 ? char(c) : '?');
  return out;
}

std::vector<jint> FakeJni::IntArrayValues(jintArray array) const {
  const auto* object = reinterpret_cast<const Object*>(array);
  if (!known_.count(object) || object->kind != Object::Kind::kIntArray) {
    std::fprintf(stderr,
                 "fake JNI: IntArrayValues on a handle that is no int array of this environment\n");
    std::abort();
  }
  return object->ints;
}

std::string FakeJni::PendingExceptionClass() const {
  return pending_ ? reinterpret_cast<const Object*>(pending_)->className : std::string();
}

int FakeJni::CallCount(const std::string& function) const {
  // find is used because operator[] would insert an entry for a function that was never called,
  // and cannot be used in a const method.
  auto found = calls_.find(function);
  return found == calls_.end() ? 0 : found->second;
}

void FakeJni::ResetRecords() {
  // Only counts, misuses and the pending exception are cleared. Objects, their handles and
  // character copies not yet released stay, so a test can prepare its arguments first and reset
  // afterwards.
  calls_.clear();
  misuses_.clear();
  fatalMisuses_ = 0;
  pending_ = nullptr;
}

void FakeJni::Count(const char* function) { ++calls_[function]; }

void FakeJni::Misuse(const std::string& what, bool fatal) {
  // The prefix and the separate counter both mark the fatal cases, so a test can allow the lesser
  // ones and still insist on no fatal misuse.
  misuses_.push_back(fatal ? "fatal: " + what : what);
  if (fatal) ++fatalMisuses_;
}

FakeJni::Object* FakeJni::Resolve(jobject handle, const char* function) {
  auto* object = reinterpret_cast<Object*>(handle);
  if (!handle) {
    Misuse(std::string(function) + " on a null reference", true);
    return nullptr;
  }
  // Only the address is looked up, and nothing is read through it, so a garbage handle ends in a
  // record and not in a crash.
  if (!known_.count(object)) {
    Misuse(std::string(function) + " on a reference this environment never made", true);
    return nullptr;
  }
  return object;
}

jstring FakeJni::NewLibraryString(const jchar* chars, jsize length) {
  std::u16string text(chars ? reinterpret_cast<const char16_t*>(chars) : u"", size_t(length));
  jstring made = MakeString(text);
  // Only strings made through the JNI table are listed; those a test makes with MakeString are not
  // mixed in.
  stringsMade_.push_back(made);
  return made;
}

const jchar* FakeJni::AcquireChars(Object& string) {
  // No terminator is promised by JNI; a non-zero guard after the characters
  // makes code that relies on one misbehave visibly.
  const size_t length = string.text.size();
  std::unique_ptr<jchar[]> copy(new jchar[length + 1]);
  std::copy(string.text.begin(), string.text.end(), copy.get());
  copy[length] = 0xFFFF;
  const jchar* chars = copy.get();
  // The copy's own address is the key, so two acquisitions of one string give two buffers, each
  // with its own release. The map owns the buffer until then, and the string is kept beside it for
  // the check in ReleaseChars.
  stringChars_.emplace(chars, std::make_pair(&string, std::move(copy)));
  return chars;
}

bool FakeJni::ReleaseChars(Object& string, const jchar* chars) {
  auto found = stringChars_.find(chars);
  // Fails for an unknown pointer, for a pointer that belongs to another string and for a second
  // release, since the first one erased the entry. ReleaseStringChars turns each of these into a
  // fatal misuse.
  if (found == stringChars_.end() || found->second.first != &string) return false;
  stringChars_.erase(found);
  return true;
}

void FakeJni::Throw(const char* exceptionClass) {
  auto object = std::make_unique<Object>();
  object->kind = Object::Kind::kThrowable;
  object->className = exceptionClass;
  // A new exception replaces one that is still pending. The earlier object stays alive in
  // objects_, so a handle to it remains known.
  pending_ = Add(std::move(object));
}

}  // namespace tarnwick::testing
