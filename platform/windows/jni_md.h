/* Machine-dependent JNI definitions for Windows (x86-64 and i386), read by the
 * JDK's portable jni.h when the DLL is cross-built: the JDK on the build machine
 * ships only the Linux variant of this header.
 *
 * Exports carry __declspec(dllexport) so that the DLL's export table lists
 * exactly the native methods. JNI calls use __stdcall, which a 32-bit JVM
 * expects and which the 64-bit compiler ignores. jint is 32 bits and jlong
 * 64 bits on both, since Windows keeps long at 32 bits (LLP64). */
#ifndef _JAVASOFT_JNI_MD_H_
#define _JAVASOFT_JNI_MD_H_

#ifndef _WIN32
#error "platform/windows/jni_md.h is for Windows builds only"
#endif

#define JNIEXPORT __declspec(dllexport)
#define JNIIMPORT __declspec(dllimport)
#define JNICALL __stdcall

typedef int jint;
typedef long long jlong;
typedef signed char jbyte;

#endif /* !_JAVASOFT_JNI_MD_H_ */
