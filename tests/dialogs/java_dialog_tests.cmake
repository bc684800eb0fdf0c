# The GTK dialogs through the real JVM and the Linux build over CUPS (included
# by tests/cups/java_tests.cmake): GtkDialogTest on Xvfb (with-xvfb.sh),
# answered with xdotool, on the tests' own queues (fixture cups_queues): the
# stock cups-pdf queue (its PPD is the package's, unchanged) and the one with
# Letter and margins.
# Both runs: the JVM with the tests' queues, JUnit's launcher on the test jar.
set(gtk_dialog_jvm
  -Djava.library.path=${tarnwick_library_dir}
  -Dtarnwick.test.classpath=${TARNWICK_JAR}:${TARNWICK_TEST_JAR}
  -Dtarnwick.test.dialogQueues=TwkCupsA4,TwkCupsLetterMargins
  -Dtarnwick.test.stockPpd=/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd
  -Djava.awt.headless=true
  -jar ${JUNIT_CONSOLE_JAR}
  --class-path ${TARNWICK_JAR}:${TARNWICK_TEST_JAR})
add_test(NAME java.gtk_dialogs
  COMMAND ${PROJECT_SOURCE_DIR}/tests/dialogs/with-xvfb.sh ${Java_JAVA_EXECUTABLE} ${gtk_dialog_jvm}
    --select-class calvorne.core.print.GtkDialogTest
    --fail-if-no-tests --disable-banner --details=tree --disable-ansi-colors)
# The children time out at 60 s each; a hang fails in them, not here. Alone:
# the keys wait fixed times for GTK to list the printers and their papers, which
# a machine busy with the other tests could stretch.
set_tests_properties(java.gtk_dialogs PROPERTIES
  TIMEOUT 400
  LABELS "java;dialogs"
  FIXTURES_REQUIRED cups_queues
  RUN_SERIAL ON
  ENVIRONMENT_MODIFICATION "PRINTER=unset:;LPDEST=unset:;CUPS_SERVER=set:${TARNWICK_TEST_CUPS_SERVER}")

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
  RUN_SERIAL ON
  ENVIRONMENT_MODIFICATION "PRINTER=unset:;LPDEST=unset:;CUPS_SERVER=set:${TARNWICK_TEST_CUPS_SERVER}")

# libtarnwick.so loads GTK only when a dialog is shown: it must not link it.
add_test(NAME cups.no_gtk_link
         COMMAND ${CMAKE_COMMAND} -DLIBRARY=$<TARGET_FILE:tarnwick>
                 -P ${PROJECT_SOURCE_DIR}/tests/dialogs/check_no_gtk_link.cmake)
