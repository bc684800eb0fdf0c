# The Java tests of a build over CUPS (included by java/CMakeLists.txt): the
# tests' own cups-pdf queues are set up first (a ctest fixture; root), then
# CupsPrintTest prints on them through this build's libtarnwick.so and checks
# the pages against those of a stand-in build (TARNWICK_STANDIN_REFERENCE, the
# folder of its libtarnwick.so: the dev build's, which the test command builds
# first).
set(TARNWICK_STANDIN_REFERENCE "${PROJECT_SOURCE_DIR}/build/dev/native" CACHE PATH
    "Folder of a stand-in build's libtarnwick.so, for the reference pages of the CUPS tests")
set(cups_state ${CMAKE_BINARY_DIR}/cups-tests)

add_test(NAME cups.queues COMMAND ${PROJECT_SOURCE_DIR}/tests/cups/cups-queues.sh ${cups_state})
set_tests_properties(cups.queues PROPERTIES FIXTURES_SETUP cups_queues TIMEOUT 120 RUN_SERIAL ON)

add_test(NAME java.cups
  COMMAND ${Java_JAVA_EXECUTABLE}
    -Djava.library.path=${tarnwick_library_dir}
    -Dtarnwick.test.classpath=${TARNWICK_JAR}:${TARNWICK_TEST_JAR}
    -Dtarnwick.cups.queues=TwkCupsA4,TwkCupsA4-600,TwkCupsLetterMargins
    -Dtarnwick.cups.rejecting=TwkCupsReject
    -Dtarnwick.standin.library=${TARNWICK_STANDIN_REFERENCE}
    -Djava.awt.headless=true
    -jar ${JUNIT_CONSOLE_JAR}
    --class-path ${TARNWICK_JAR}:${TARNWICK_TEST_JAR}
    --select-class calvorne.core.print.CupsPrintTest
    --fail-if-no-tests --disable-banner --details=tree --disable-ansi-colors)
set_tests_properties(java.cups PROPERTIES
  TIMEOUT 600
  LABELS java
  FIXTURES_REQUIRED cups_queues
  ENVIRONMENT_MODIFICATION
    "PRINTER=unset:;LPDEST=unset:;CUPS_SERVER=unset:;TARNWICK_CUPS_REPORT=unset:;TARNWICK_CUPS_TRACE=unset:")

# The GTK dialogs through this build, on the same queues.
include(${PROJECT_SOURCE_DIR}/tests/dialogs/java_dialog_tests.cmake)
