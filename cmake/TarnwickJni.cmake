# The JDK of the build, found with CMake's own FindJava and FindJNI:
#   Java_JAVAC_EXECUTABLE, ...  FindJava's programs, and UseJava's add_jar with
#                               the project's javac flags;
#   tarnwick_jni                an interface target with the JNI headers for this
#                               build (JNI::JNI, or the cross builds' own below);
#   JAVA_INCLUDE_PATH           the folder of the JDK's jni.h;
#   tarnwick_native_method_names(<var>)  the thirteen method names, read from
#                               the one list, native/native_method_list.h.
# A JDK elsewhere than javac on PATH: -DJAVA_HOME=<jdk> (or the environment's
# JAVA_HOME), which both modules honour.
include_guard(GLOBAL)

find_package(Java 17 REQUIRED COMPONENTS Development)
include(UseJava)
# The flags of every add_jar of the project (the folders below inherit them).
set(CMAKE_JAVA_COMPILE_FLAGS --release 17 -Xlint:all -Werror -encoding UTF-8)

# The JDK's home: JAVA_HOME, else that of FindJava's javac. Debian links javac
# onto PATH, and FindJNI does not follow the link (nor knows Debian's folders
# without the default-jdk package), so the home is taken from the link's target.
if(NOT JAVA_HOME AND NOT DEFINED ENV{JAVA_HOME})
  file(REAL_PATH "${Java_JAVAC_EXECUTABLE}" javac)
  cmake_path(GET javac PARENT_PATH jdk_bin)
  cmake_path(GET jdk_bin PARENT_PATH JAVA_HOME)
endif()

add_library(tarnwick_jni INTERFACE)
if(WIN32 AND CMAKE_CROSSCOMPILING)
  # FindJNI finds no Windows JDK for the mingw builds (there is none here): jni.h
  # is the portable header of the host's JDK, and jni_md.h is ours
  # (platform/windows), first so that no other one is picked up.
  find_path(JAVA_INCLUDE_PATH jni.h HINTS "${JAVA_HOME}/include" $ENV{JAVA_HOME}/include
            NO_CMAKE_FIND_ROOT_PATH REQUIRED DOC "JNI include directory")
  target_include_directories(tarnwick_jni SYSTEM INTERFACE
    "${PROJECT_SOURCE_DIR}/platform/windows" "${JAVA_INCLUDE_PATH}")
elseif(CMAKE_CROSSCOMPILING)
  # The other Linux processors (aarch64): the host JDK's headers serve, as its
  # jni_md.h holds only the visibility and the LP64 types that every 64-bit
  # Linux shares; there is no JVM of the target to link.
  find_path(JAVA_INCLUDE_PATH jni.h HINTS "${JAVA_HOME}/include" $ENV{JAVA_HOME}/include
            NO_CMAKE_FIND_ROOT_PATH REQUIRED DOC "JNI include directory")
  target_include_directories(tarnwick_jni SYSTEM INTERFACE "${JAVA_INCLUDE_PATH}" "${JAVA_INCLUDE_PATH}/linux")
else()
  # Only the headers are needed; libjvm (JNI::JVM) serves the benchmarks that
  # start a VM.
  find_package(JNI REQUIRED OPTIONAL_COMPONENTS JVM)
  target_link_libraries(tarnwick_jni INTERFACE JNI::JNI)
endif()
# The folder of jni.h, under the name bench/CMakeLists.txt looks up libjvm by.
set(TARNWICK_JDK_INCLUDE "${JAVA_INCLUDE_PATH}")

function(tarnwick_native_method_names out)
  set(list_header ${PROJECT_SOURCE_DIR}/native/native_method_list.h)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list_header})
  # The list's lines end in backslashes, which a CMake list would take for
  # escapes: the entries are matched in the whole text instead.
  file(READ ${list_header} text)
  string(REGEX MATCHALL "X\\(j[a-z]+, [A-Za-z]+," entries "${text}")
  set(names)
  foreach(entry IN LISTS entries)
    string(REGEX REPLACE "X\\(j[a-z]+, ([A-Za-z]+)," "\\1" name "${entry}")
    list(APPEND names ${name})
  endforeach()
  list(LENGTH names count)
  if(NOT count EQUAL 13)
    message(FATAL_ERROR "tarnwick: ${list_header} lists ${count} native methods, not 13")
  endif()
  set(${out} ${names} PARENT_SCOPE)
endfunction()
