# The project version (project() in the top CMakeLists.txt) is the one place
# the version is written. From it:
#   tarnwick_version_resource(<target>)  the DLL's version resource;
#   tarnwick_library_version(<target>)   the Linux library's file version and SONAME;
#   tarnwick-version.txt                 in the build folder, for scripts/release.sh,
#                                        which puts it into the jar manifests and the POM.
include_guard(GLOBAL)

file(WRITE ${PROJECT_BINARY_DIR}/tarnwick-version.txt "${PROJECT_VERSION}\n")

# Until 1.0 a minor version may change the exported interface, so it is part of
# the SONAME (libtarnwick.so.0.1); from 1.0 on the major version alone is.
if(PROJECT_VERSION_MAJOR EQUAL 0)
  set(TARNWICK_SOVERSION "0.${PROJECT_VERSION_MINOR}")
else()
  set(TARNWICK_SOVERSION "${PROJECT_VERSION_MAJOR}")
endif()

function(tarnwick_version_resource target)
  if(NOT WIN32)
    return()
  endif()
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(TARNWICK_RC_ARCH "x86-64")
  else()
    set(TARNWICK_RC_ARCH "i386")
  endif()
  set(patch 0)
  if(PROJECT_VERSION_PATCH)
    set(patch ${PROJECT_VERSION_PATCH})
  endif()
  set(TARNWICK_RC_VERSION "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${patch},0")
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/native/tarnwick.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()

function(tarnwick_library_version target)
  if(WIN32)
    return()
  endif()
  set_target_properties(${target} PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${TARNWICK_SOVERSION})
endfunction()
