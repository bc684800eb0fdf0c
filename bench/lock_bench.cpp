// What the session lock costs a call: a page getter through its export (the
// lock taken and left), the same getter's work without the lock, and the
// lock alone; for scale, two JNI calls of a real VM made from native code:
// into a static Java method, and GetDirectBufferCapacity, which drawBytes
// itself makes. All rows run in one process, so their ratios hold; the
// getter reads the stand-in, whose every platform call is counted.
//
//   build/bench/bench/lock_bench [--benchmark_repetitions=5]
#include <benchmark/benchmark.h>
#include <jni.h>
#include <pthread.h>

#include <cstdio>
#include <vector>

#include "native/print_session.h"
#include "tests/robustness/java_side.h"
#include "tests/robustness/export_declarations.h"

namespace {

namespace standin = tarnwick::standin;
using tarnwick::robustness::JavaSide;

standin::Config BenchConfig() {
  standin::Printer printer{"Bench Printer", "bench-driver", "LPT1:", 100, 100, 400, 300};
  standin::Config config;
  config.printers = {printer};
  config.defaultPrinter = 0;
  config.outputDirectory = "tarnwick-bench-pages";
  return config;
}

// The export's work without its lock.
jint UnlockedPageWidth() {
  try {
    const tarnwick::PageMetrics* metrics = tarnwick::QueryPageMetrics();
    return metrics ? metrics->horzRes : -1;
  } catch (...) {
    return -1;
  }
}

void BM_GetterWithLock(benchmark::State& state) {
  JavaSide java;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Java_calvorne_core_print_NativePrinterJob_getPageWidth(
        java.jni().env(), java.jni().self()));
  }
}
BENCHMARK(BM_GetterWithLock);

void BM_GetterWithoutLock(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(UnlockedPageWidth());
}
BENCHMARK(BM_GetterWithoutLock);

void BM_LockAlone(benchmark::State& state) {
  for (auto _ : state) {
    const tarnwick::SessionLock lock;
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_LockAlone);

// What the stand-in's critical section is made of, for comparison.
void BM_RecursiveMutex(benchmark::State& state) {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_t mutex;
  pthread_mutex_init(&mutex, &attributes);
  for (auto _ : state) {
    pthread_mutex_lock(&mutex);
    benchmark::ClobberMemory();
    pthread_mutex_unlock(&mutex);
  }
  pthread_mutex_destroy(&mutex);
}
BENCHMARK(BM_RecursiveMutex);

JNIEnv* g_env = nullptr;

void BM_JniCallIntoJava(benchmark::State& state) {
  if (!g_env) return state.SkipWithError("no Java VM");
  jclass integer = g_env->FindClass("java/lang/Integer");
  jmethodID signum = g_env->GetStaticMethodID(integer, "signum", "(I)I");
  jint value = 0;
  for (auto _ : state) {
    value = g_env->CallStaticIntMethod(integer, signum, value + 1);
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_JniCallIntoJava);

void BM_JniDirectBufferCapacity(benchmark::State& state) {
  if (!g_env) return state.SkipWithError("no Java VM");
  std::vector<char> memory(64);
  jobject buffer = g_env->NewDirectByteBuffer(memory.data(), jlong(memory.size()));
  for (auto _ : state) benchmark::DoNotOptimize(g_env->GetDirectBufferCapacity(buffer));
}
BENCHMARK(BM_JniDirectBufferCapacity);

}  // namespace

int main(int argc, char** argv) {
  JavaVM* vm = nullptr;
  JavaVMInitArgs args{};
  args.version = JNI_VERSION_10;
  args.ignoreUnrecognized = JNI_FALSE;
  if (JNI_CreateJavaVM(&vm, reinterpret_cast<void**>(&g_env), &args) != JNI_OK) {
    std::fprintf(stderr, "lock_bench: no Java VM; the JNI rows are skipped\n");
    g_env = nullptr;
  }
  tarnwick::robustness::FreshProcess(BenchConfig());
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The VM is left to the end of the process: destroying it waits for its
  // own threads.
  return 0;
}
