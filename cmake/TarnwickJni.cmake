# tarnwick_jni: an interface target with the JNI headers for this build.
#
# jni.h is the JDK's portable header on every platform. Its companion jni_md.h
# comes from the JDK for the host (Linux), and from platform/windows for the
# cross-built DLLs, since the JDK on the build machine has only Linux's.
# The JDK is found from JAVA_HOME, else from javac on PATH, else the Debian
# default; -DTARNWICK_JDK_INCLUDE=<dir with jni.h> overrides all of them.
include_guard(GLOBAL)

function(_tarnwick_find_jdk_include out)
  set(candidates)
  if(DEFINED ENV{JAVA_HOME})
    list(APPEND candidates "$ENV{JAVA_HOME}/include")
  endif()
  # The javac search must not be confined to the cross sysroot.
  find_program(TARNWICK_JAVAC javac NO_CMAKE_FIND_ROOT_PATH)
  if(TARNWICK_JAVAC)
    file(REAL_PATH "${TARNWICK_JAVAC}" javac_real)
    get_filename_component(jdk_bin "${javac_real}" DIRECTORY)
    get_filename_component(jdk_home "${jdk_bin}" DIRECTORY)
    list(APPEND candidates "${jdk_home}/include")
  endif()
  list(APPEND candidates /usr/lib/jvm/default-java/include /usr/lib/jvm/java-17-openjdk-amd64/include)
  foreach(dir IN LISTS candidates)
    if(EXISTS "${dir}/jni.h")
      set(${out} "${dir}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "tarnwick: no JDK jni.h found; set JAVA_HOME or TARNWICK_JDK_INCLUDE")
endfunction()

if(NOT TARNWICK_JDK_INCLUDE)
  _tarnwick_find_jdk_include(found)
  set(TARNWICK_JDK_INCLUDE "${found}" CACHE PATH "Directory of the JDK's jni.h")
endif()

add_library(tarnwick_jni INTERFACE)
if(WIN32)
  # Our jni_md.h first, so that no other one can be picked up.
  target_include_directories(tarnwick_jni SYSTEM INTERFACE
    "${PROJECT_SOURCE_DIR}/platform/windows" "${TARNWICK_JDK_INCLUDE}")
else()
  target_include_directories(tarnwick_jni SYSTEM INTERFACE
    "${TARNWICK_JDK_INCLUDE}" "${TARNWICK_JDK_INCLUDE}/linux")
endif()
