# What a user builds is the library over CUPS and nothing of the tests:
#  - no shipped source (native/, platform/, band/, scaler/) includes a file of
#    tests/ (the stand-in's declarations reach the Win32 backend only from the
#    include folder that a test build adds);
#  - a Linux build configured with nothing said, as the library alone (what
#    the lib preset asks for), has the CUPS backend, with no stand-in target.
#   cmake -DSOURCE=<source tree> -DWORK=<scratch folder> -DGENERATOR=<generator>
#         -P check_shipped_build.cmake
set(found "")
foreach(folder native platform band scaler)
  file(GLOB_RECURSE sources "${SOURCE}/${folder}/*.h" "${SOURCE}/${folder}/*.cpp"
       "${SOURCE}/${folder}/*.txt" "${SOURCE}/${folder}/*.cmake")
  foreach(source IN LISTS sources)
    file(STRINGS "${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]tests/|add_subdirectory\\([^)]*tests/")
    foreach(line IN LISTS lines)
      file(RELATIVE_PATH name "${SOURCE}" "${source}")
      list(APPEND found "${name}: ${line}")
    endforeach()
  endforeach()
endforeach()
if(found)
  list(JOIN found "\n  " text)
  message(FATAL_ERROR "shipped sources name tests/:\n  ${text}")
endif()

file(REMOVE_RECURSE "${WORK}")
execute_process(
  COMMAND ${CMAKE_COMMAND} -S "${SOURCE}" -B "${WORK}" -G "${GENERATOR}" -DTARNWICK_LIBRARY_ONLY=ON
  OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "configuring the library alone failed:\n${out}")
endif()
file(STRINGS "${WORK}/CMakeCache.txt" platform REGEX "^TARNWICK_PLATFORM:")
if(NOT platform STREQUAL "TARNWICK_PLATFORM:STRING=cups")
  message(FATAL_ERROR "a Linux build configured with nothing said is not the CUPS library: ${platform}")
endif()
file(READ "${WORK}/build.ninja" ninja)
if(ninja MATCHES "tarnwick_standin|tests/standin")
  message(FATAL_ERROR "the library alone builds the tests' stand-in")
endif()
file(REMOVE_RECURSE "${WORK}")
message(STATUS "shipped sources name no test; the library alone is the CUPS library")
