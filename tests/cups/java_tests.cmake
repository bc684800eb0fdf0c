# The Java tests of a build over CUPS (included by java/CMakeLists.txt): a
# CUPS server of the tests' own with its queues is started first (a ctest
# fixture; root; stopped at the end), then CupsPrintTest prints on its queues
# through this build's libtarnwick.so and checks the pages against those of
# the stand-in, which this build makes for itself (standin-reference/).

# The tests' cupsd listens on a port of this build folder's own.
string(MD5 cups_hash "${CMAKE_BINARY_DIR}")
string(SUBSTRING "${cups_hash}" 0 4 cups_hash)
math(EXPR TARNWICK_TEST_CUPS_PORT "0x${cups_hash} % 20000 + 30000")
set(TARNWICK_TEST_CUPS_SERVER 127.0.0.1:${TARNWICK_TEST_CUPS_PORT})
set(cups_state ${CMAKE_BINARY_DIR}/cups-tests)

# The stand-in's libtarnwick.so (the Win32 backend over the tests' Win32
# stand-in), for the reference pages: built here, so that this build needs no
# other.
include(ExternalProject)
ExternalProject_Add(tarnwick_standin_reference
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${CMAKE_BINARY_DIR}/standin-reference
  CMAKE_GENERATOR Ninja
  CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DTARNWICK_PLATFORM=standin -DTARNWICK_LIBRARY_ONLY=ON
  BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target tarnwick
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON)
set(standin_reference ${CMAKE_BINARY_DIR}/standin-reference/native)

add_test(NAME cups.queues
         COMMAND ${PROJECT_SOURCE_DIR}/tests/cups/cups-queues.sh ${cups_state} ${TARNWICK_TEST_CUPS_PORT})
set_tests_properties(cups.queues PROPERTIES FIXTURES_SETUP cups_queues TIMEOUT 120 RUN_SERIAL ON)
add_test(NAME cups.server_stop
         COMMAND ${PROJECT_SOURCE_DIR}/tests/cups/cups-queues.sh --stop ${cups_state})
set_tests_properties(cups.server_stop PROPERTIES FIXTURES_CLEANUP cups_queues TIMEOUT 30)

# The document's request (print_request.h) on the same server; not at the same
# time as java.cups, whose requests would cross its look at the server's spool.
add_test(NAME cups.print_request COMMAND cups_print_request_test)
set_tests_properties(cups.print_request PROPERTIES
  TIMEOUT 120
  FIXTURES_REQUIRED cups_queues
  RESOURCE_LOCK cups_tests_spool
  ENVIRONMENT "CUPS_SERVER=${TARNWICK_TEST_CUPS_SERVER};TARNWICK_TEST_CUPS_SPOOL=${cups_state}/spool")

add_test(NAME java.cups
  COMMAND ${Java_JAVA_EXECUTABLE}
    -Djava.library.path=${tarnwick_library_dir}
    -Dtarnwick.test.classpath=${TARNWICK_JAR}:${TARNWICK_TEST_JAR}
    -Dtarnwick.cups.queues=TwkCupsA4,TwkCupsA4-600,TwkCupsLetterMargins
    -Dtarnwick.cups.rejecting=TwkCupsReject
    -Dtarnwick.cups.discarding=TwkCupsDiscard1200
    -Dtarnwick.cups.serverPid=${cups_state}/cupsd.pid
    -Dtarnwick.cups.pdfDir=${cups_state}/pdf
    -Dtarnwick.cups.ppdDir=${cups_state}/etc/ppd
    -Dtarnwick.standin.library=${standin_reference}
    -Dtarnwick.source=${PROJECT_SOURCE_DIR}
    -Djava.awt.headless=true
    -jar ${JUNIT_CONSOLE_JAR}
    --class-path ${TARNWICK_JAR}:${TARNWICK_TEST_JAR}
    --select-class calvorne.core.print.CupsPrintTest
    --fail-if-no-tests --disable-banner --details=tree --disable-ansi-colors)
set_tests_properties(java.cups PROPERTIES
  RESOURCE_LOCK cups_tests_spool
  TIMEOUT 600
  LABELS java
  FIXTURES_REQUIRED cups_queues
  ENVIRONMENT_MODIFICATION
    "PRINTER=unset:;LPDEST=unset:;CUPS_SERVER=set:${TARNWICK_TEST_CUPS_SERVER}")

# The GTK dialogs through this build, on the same queues.
include(${PROJECT_SOURCE_DIR}/tests/dialogs/java_dialog_tests.cmake)

# Faults (FaultTest): a cupsd of their own on another port, which the test
# stops, freezes and starts again, so that no other test sees it; its own
# listeners and Xvfb. The fixture starts the server and stops it at the end.
string(MD5 faults_hash "${CMAKE_BINARY_DIR}/faults")
string(SUBSTRING "${faults_hash}" 0 4 faults_hash)
math(EXPR faults_port "0x${faults_hash} % 20000 + 30000")
if(faults_port EQUAL TARNWICK_TEST_CUPS_PORT)
  math(EXPR faults_port "${faults_port} + 1")
endif()
set(faults_state ${CMAKE_BINARY_DIR}/cups-faults)
add_test(NAME cups.faults_server
         COMMAND ${PROJECT_SOURCE_DIR}/tests/cups/cups-queues.sh ${faults_state} ${faults_port})
set_tests_properties(cups.faults_server PROPERTIES FIXTURES_SETUP cups_faults TIMEOUT 120)
add_test(NAME cups.faults_server_stop
         COMMAND ${PROJECT_SOURCE_DIR}/tests/cups/cups-queues.sh --stop ${faults_state})
set_tests_properties(cups.faults_server_stop PROPERTIES FIXTURES_CLEANUP cups_faults TIMEOUT 30)
add_test(NAME java.cups_faults
  COMMAND ${Java_JAVA_EXECUTABLE}
    -Djava.library.path=${tarnwick_library_dir}
    -Dtarnwick.test.classpath=${TARNWICK_JAR}:${TARNWICK_TEST_JAR}
    -Dtarnwick.faults.script=${PROJECT_SOURCE_DIR}/tests/cups/cups-queues.sh
    -Dtarnwick.faults.state=${faults_state}
    -Dtarnwick.faults.port=${faults_port}
    -Dtarnwick.faults.queue=TwkCupsDiscard
    -Djava.awt.headless=true
    -jar ${JUNIT_CONSOLE_JAR}
    --class-path ${TARNWICK_JAR}:${TARNWICK_TEST_JAR}
    --select-class calvorne.core.print.FaultTest
    --fail-if-no-tests --disable-banner --details=tree --disable-ansi-colors)
set_tests_properties(java.cups_faults PROPERTIES
  TIMEOUT 600
  LABELS java
  FIXTURES_REQUIRED cups_faults
  ENVIRONMENT_MODIFICATION "PRINTER=unset:;LPDEST=unset:;CUPS_SERVER=set:127.0.0.1:${faults_port}")
