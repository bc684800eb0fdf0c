#!/usr/bin/env bash
# Runs every Java test class once more under -Xcheck:jni, each in a fresh JVM
# as ctest runs them, and fails when any JVM of the run (the test JVM and the
# child JVMs that the tests start) reports a JNI warning.
#
# The children inherit the check through JAVA_TOOL_OPTIONS, and every JVM's
# own output is copied into a log file of its own (-XX:+LogVMOutput), since
# the tests keep their children's output in temporary folders.
#
# usage: xcheck_jni.sh JAVA JAR_TOOL JUNIT_CONSOLE_JAR CLASSPATH TEST_JAR LIBRARY_DIR PRINTER WORK_DIR
set -uo pipefail
java=$1 jar_tool=$2 junit=$3 classpath=$4 test_jar=$5 library_dir=$6 printer=$7 work=$8

classes=$("$jar_tool" tf "$test_jar" | sed -n 's|^\(calvorne/core/print/[A-Za-z0-9]*Test\)\.class$|\1|p' | tr / .)
if [ -z "$classes" ]; then
  echo "xcheck_jni: no test classes in $test_jar" >&2
  exit 1
fi

rm -rf "$work"
mkdir -p "$work"
for name in $(env | sed -n 's/^\(TARNWICK_STANDIN_[A-Z_]*\)=.*/\1/p'); do unset "$name"; done

status=0
for class in $classes; do
  dir=$work/${class##*.}
  mkdir -p "$dir"
  TARNWICK_STANDIN_PRINTERS=$printer TARNWICK_STANDIN_OUTPUT=$dir/pages \
  JAVA_TOOL_OPTIONS="-Xcheck:jni -XX:+UnlockDiagnosticVMOptions -XX:+LogVMOutput -XX:LogFile=$dir/vm-%p.log" \
    "$java" -Xcheck:jni -Djava.library.path="$library_dir" -Dtarnwick.test.classpath="$classpath" \
      -Djava.awt.headless=true -jar "$junit" --class-path "$classpath" --scan-class-path \
      --include-classname "^${class//./\\.}\$" --fail-if-no-tests --disable-banner --details=summary \
      --disable-ansi-colors >"$dir/output.txt" 2>&1
  rc=$?
  jvms=$(ls "$dir"/vm-*.log 2>/dev/null | wc -l)
  warnings=$(grep -h "WARNING" "$dir/output.txt" "$dir"/vm-*.log 2>/dev/null | sort -u)
  # A class whose tests are all made at run time, aborted as a whole by an
  # assumption of another build's (no tests found, none failed), is not for this one.
  if [ "$rc" -eq 2 ] && grep -Eq '\[ +0 tests found' "$dir/output.txt" &&
     grep -Eq '\[ +[1-9][0-9]* containers aborted' "$dir/output.txt" &&
     grep -Eq '\[ +0 containers failed' "$dir/output.txt"; then
    echo "xcheck_jni: $class: not for this build (an assumption aborted it)"
  elif [ "$rc" -ne 0 ]; then
    echo "xcheck_jni: $class failed under -Xcheck:jni (exit $rc):"
    cat "$dir/output.txt"
    status=1
  elif ! grep -q "Picked up JAVA_TOOL_OPTIONS: -Xcheck:jni" "$dir/output.txt"; then
    echo "xcheck_jni: $class: the JVM did not take -Xcheck:jni"
    status=1
  elif [ -n "$warnings" ]; then
    echo "xcheck_jni: $class: JNI warnings:"
    echo "$warnings"
    grep -l "WARNING" "$dir/output.txt" "$dir"/vm-*.log
    status=1
  else
    echo "xcheck_jni: $class: no JNI warning in $jvms JVMs"
  fi
done
exit $status
