# The shipped library holds no test rig: no symbol of the Win32 stand-in's
# model (its call records, failure injection, trace, report, test hooks) and
# no Win32 entry point.
#   cmake -DLIBRARY=<libtarnwick.so> -DNM=<nm> -P check_no_test_rig.cmake
execute_process(COMMAND ${NM} -C ${LIBRARY} OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${NM} ${LIBRARY} failed")
endif()
set(found "")
foreach(word Trace Inject FailNext FailCall Record Report Model Standin StandIn ForTest DllMain
        CreateDCW StartDocW PrintDlgW GlobalAlloc)
  string(REGEX MATCHALL "[^\n]*${word}[^\n]*" lines "${symbols}")
  foreach(line IN LISTS lines)
    # The dialogs say once why they are unavailable (ReportOnce): not a test's report.
    if(NOT line MATCHES "ReportOnce")
      list(APPEND found "${line}")
    endif()
  endforeach()
endforeach()
if(found)
  list(JOIN found "\n  " text)
  message(FATAL_ERROR "${LIBRARY} holds test rig symbols:\n  ${text}")
endif()
message(STATUS "${LIBRARY}: no test rig symbols")
