# The GTK dialogs through the real JVM and the Linux build over CUPS (included
# by tests/cups/java_tests.cmake): GtkDialogTest on Xvfb (with-xvfb.sh),
# answered with xdotool, on the tests' own queues (fixture cups_queues): the
# stock cups-pdf queue (its PPD is the package's, unchanged) and the one with
# Letter and margins.
# The tests' GTK module (GTK_MODULES), which says when a dialog can take the
# keys and when GTK has handled each: the user at the keyboard waits for it
# (Xdotool.java). It links GTK 3, which is the process's own once the
# library or the JDK has loaded it; a process that runs GTK 2 must not get it.
find_package(PkgConfig REQUIRED)
pkg_check_modules(TARNWICK_TEST_GTK3 REQUIRED gtk+-unix-print-3.0)
add_library(tarnwick_dialog_ready MODULE ${PROJECT_SOURCE_DIR}/tests/dialogs/dialog_ready_module.c)
target_include_directories(tarnwick_dialog_ready SYSTEM PRIVATE ${TARNWICK_TEST_GTK3_INCLUDE_DIRS})
target_compile_options(tarnwick_dialog_ready PRIVATE ${TARNWICK_TEST_GTK3_CFLAGS_OTHER})
target_link_libraries(tarnwick_dialog_ready PRIVATE ${TARNWICK_TEST_GTK3_LINK_LIBRARIES})
# tarnwick_dialog_environment(<test> <ready file>): the test's dialogs carry the module.
function(tarnwick_dialog_environment test ready)
  set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT_MODIFICATION
    "GTK_MODULES=set:$<TARGET_FILE:tarnwick_dialog_ready>"
    "TARNWICK_TEST_DIALOG_READY=set:${CMAKE_CURRENT_BINARY_DIR}/${ready}")
endfunction()

# Both runs: the JVM with the tests' queues, JUnit's launcher on the test jar.
set(gtk_dialog_jvm
  -Djava.library.path=${tarnwick_library_dir}
  -Dtarnwick.test.classpath=${TARNWICK_JAR}:${TARNWICK_TEST_JAR}
  -Dtarnwick.test.dialogQueues=TwkCupsA4,TwkCupsLetterMargins
  -Dtarnwick.test.stockPpd=/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd
  -Djava.awt.headless=true
  -jar ${JUNIT_CONSOLE_JAR}
  --class-path ${TARNWICK_JAR}:${TARNWICK_TEST_JAR})
# The print tests' jobs all come to an end: the server has none left to do
# within five minutes of them.
add_test(NAME cups.server_idle
  COMMAND bash -c "for i in $(seq 600); do [[ -z $(lpstat -W not-completed) ]] && exit 0; sleep 0.5; done; lpstat -W not-completed; exit 1")
set_tests_properties(cups.server_idle PROPERTIES
  TIMEOUT 330
  DEPENDS java.cups
  FIXTURES_REQUIRED cups_queues
  ENVIRONMENT_MODIFICATION "CUPS_SERVER=set:${TARNWICK_TEST_CUPS_SERVER}")

add_test(NAME java.gtk_dialogs
  COMMAND ${PROJECT_SOURCE_DIR}/tests/dialogs/with-xvfb.sh ${Java_JAVA_EXECUTABLE} ${gtk_dialog_jvm}
    --select-class calvorne.core.print.GtkDialogTest
    --fail-if-no-tests --disable-banner --details=tree --disable-ansi-colors)
# The children time out at 60 s each; a hang fails in them, not here. Each
# run has an Xvfb of its own, and its keys wait for GTK (the module above), so
# it runs beside the other tests.
set_tests_properties(java.gtk_dialogs PROPERTIES
  TIMEOUT 400
  LABELS "java;dialogs"
  FIXTURES_REQUIRED cups_queues
  ENVIRONMENT_MODIFICATION "PRINTER=unset:;LPDEST=unset:;CUPS_SERVER=set:${TARNWICK_TEST_CUPS_SERVER}")
tarnwick_dialog_environment(java.gtk_dialogs gtk-dialogs.ready)

# The owner test once more on a desktop with a window manager (openbox, which
# reparents windows and announces the active one): the dialog still belongs to
# the application's window.
add_test(NAME java.gtk_dialogs.window_manager
  COMMAND ${PROJECT_SOURCE_DIR}/tests/dialogs/with-xvfb.sh --wm ${Java_JAVA_EXECUTABLE} ${gtk_dialog_jvm}
    --select-method "calvorne.core.print.GtkDialogTest#besideTheGtk3LookAndFeelTheApplicationsWindowOwnsTheDialog"
    --fail-if-no-tests --disable-banner --details=tree --disable-ansi-colors)
set_tests_properties(java.gtk_dialogs.window_manager PROPERTIES
  TIMEOUT 200
  LABELS "java;dialogs"
  FIXTURES_REQUIRED cups_queues
  ENVIRONMENT_MODIFICATION "PRINTER=unset:;LPDEST=unset:;CUPS_SERVER=set:${TARNWICK_TEST_CUPS_SERVER}")
tarnwick_dialog_environment(java.gtk_dialogs.window_manager gtk-dialogs-wm.ready)

# libtarnwick.so loads GTK only when a dialog is shown: it must not link it.
add_test(NAME cups.no_gtk_link
         COMMAND ${CMAKE_COMMAND} -DLIBRARY=$<TARGET_FILE:tarnwick>
                 -P ${PROJECT_SOURCE_DIR}/tests/dialogs/check_no_gtk_link.cmake)
