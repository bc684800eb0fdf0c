# tarnwick_jni: an interface target with the JNI headers for this build.
# tarnwick_java_header: the native header of NativePrinterJob.java, made by
# javac -h in every build that compiles the exports.
# tarnwick_native_method_names(<var>): the thirteen method names, read from
# native/native_methods.h.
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

# javac -h writes calvorne_core_print_NativePrinterJob.h; its class file is a
# by-product and stays in the build tree.
find_program(TARNWICK_JAVAC javac NO_CMAKE_FIND_ROOT_PATH)
if(NOT TARNWICK_JAVAC)
  message(FATAL_ERROR "tarnwick: javac not found; it derives the native header from the Java class")
endif()
set(_tarnwick_java_class ${PROJECT_SOURCE_DIR}/java/src/calvorne/core/print/NativePrinterJob.java)
set(_tarnwick_java_header_dir ${CMAKE_BINARY_DIR}/java-header)
set(_tarnwick_java_header ${_tarnwick_java_header_dir}/calvorne_core_print_NativePrinterJob.h)
add_custom_command(
  OUTPUT ${_tarnwick_java_header}
  COMMAND ${TARNWICK_JAVAC} --release 17 -Xlint:all -Werror -encoding UTF-8
          -h ${_tarnwick_java_header_dir} -d ${_tarnwick_java_header_dir}/classes
          ${_tarnwick_java_class}
  DEPENDS ${_tarnwick_java_class}
  COMMENT "Deriving the native header of NativePrinterJob.java"
  VERBATIM)
add_custom_target(tarnwick_java_header_file DEPENDS ${_tarnwick_java_header})
add_library(tarnwick_java_header INTERFACE)
target_include_directories(tarnwick_java_header INTERFACE ${_tarnwick_java_header_dir})
add_dependencies(tarnwick_java_header tarnwick_java_header_file)

function(tarnwick_native_method_names out)
  set(list_header ${PROJECT_SOURCE_DIR}/native/native_methods.h)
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
