# Checks that a shared object exports exactly the thirteen native methods.
# Usage: cmake -DLIBRARY=<path> -DNM=<nm> -P check_exports.cmake
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
                OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^ \n]+\n" lines "${symbols}")
set(names)
foreach(line IN LISTS lines)
  string(STRIP "${line}" name)
  list(APPEND names "${name}")
endforeach()
list(SORT names)
set(expected)
foreach(method drawBytes endDoc endPage getPageCrossFeedResolution getPageFeedResolution
               getPageHeight getPageWidth getPrinterName pageSetupDialog prepareDrawing
               printDialog startDoc startPage)
  list(APPEND expected "Java_calvorne_core_print_NativePrinterJob_${method}")
endforeach()
if(NOT names STREQUAL expected)
  message(FATAL_ERROR "exports differ:\n got: ${names}\n want: ${expected}")
endif()
message(STATUS "13 exports, nothing else")
