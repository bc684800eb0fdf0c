# tarnwick_windows_dll(<target>): makes a shared-library target the DLL that a
# Windows JVM loads with System.loadLibrary("tarnwick").
#
# - named tarnwick.dll, without the lib prefix that mingw would give it;
# - the C and C++ runtimes linked in statically (-static, not only
#   -static-libgcc/-static-libstdc++: with posix threads the DLL would still
#   import libwinpthread-1.dll), so it imports only system DLLs;
# - on i386 the __stdcall exports lose their @N decoration (--kill-at), which
#   is the name a 32-bit JVM looks up;
# - nothing is exported but what the sources mark JNIEXPORT.
# Also links tarnwick_jni, the JNI headers with our Windows jni_md.h.
include_guard(GLOBAL)

function(tarnwick_windows_dll target)
  if(NOT WIN32)
    return()
  endif()
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    OUTPUT_NAME tarnwick
    IMPORT_PREFIX ""
    IMPORT_SUFFIX ".dll.a")
  target_link_libraries(${target} PRIVATE tarnwick_jni)
  target_link_options(${target} PRIVATE -static -Wl,--exclude-all-symbols)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    target_link_options(${target} PRIVATE -Wl,--kill-at)
  endif()
endfunction()
