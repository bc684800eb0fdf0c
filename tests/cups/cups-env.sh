#!/usr/bin/env bash
# A CUPS server of the tests' own, with cups-pdf queues that write into a
# folder of the tests' own (sourced by tests/windows/wine-env.sh and
# tests/driverless/driverless-up.sh; the Linux build's tests have a server
# of their own, tests/cups/cups-queues.sh). Nothing of the machine's own
# printing changes: the server listens on a port of its own on the loopback,
# keeps its configuration, queues, spool and logs in the tests' state folder,
# and runs in a mount namespace of its own in which /etc/cups/cups-pdf.conf
# is the tests' configuration (an output folder of their own, Ghostscript told
# not to downsample or re-encode images, a spool folder of their own). The
# machine's cupsd, its queues and /etc/cups are never written.
# Needs root (cupsd, mount namespaces).

# cups-pdf passes every PDF through Ghostscript; left to itself that
# downsamples and re-encodes images, and no pixel could be compared. (A long
# GSCall line overflows into cups-pdf's output file name: it stays this short.)
tarnwick_cups_pdf_gscall='GSCall %s -q -dCompatibilityLevel=%s -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -sOutputFile="%s" -dAutoRotatePages=/None -dAutoFilterColorImages=false -dColorImageFilter=/FlateEncode -dDownsampleColorImages=false -dDownsampleGrayImages=false -dDownsampleMonoImages=false -dAutoFilterGrayImages=false -dGrayImageFilter=/FlateEncode -dPDFSETTINGS=/prepress -c -f %s'

# tarnwick_cupsd_conf <server folder> <port> <log folder>: writes cupsd.conf,
# cups-files.conf and cups-pdf.conf for a server on 127.0.0.1:<port> whose
# state lives in <server folder>, and whose cups-pdf queues write into
# <server folder>/pdf (or $TARNWICK_PDF_DIR).
tarnwick_cupsd_conf() {
  local c=$1 port=$2 logs=$3
  local pdfdir=${TARNWICK_PDF_DIR:-$c/pdf}
  mkdir -p "$c"/{spool,cache,state,ppd,cups-pdf-spool} "$logs" "$pdfdir" || return 1
  chmod 1777 "$pdfdir" || return 1
  cat >"$c/cupsd.conf" <<EOF
Listen 127.0.0.1:$port
LogLevel info
WebInterface No
Browsing No
BrowseLocalProtocols none
DefaultShared No
MaxJobs 0
PreserveJobHistory Yes
<Location />
  Order allow,deny
  Allow 127.0.0.1
</Location>
<Location /admin>
  Order allow,deny
  Allow 127.0.0.1
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
EOF
  cat >"$c/cups-files.conf" <<EOF
ServerRoot $c
RequestRoot $c/spool
CacheDir $c/cache
StateDir $c/state
ErrorLog $logs/cupsd-error_log
AccessLog $logs/cupsd-access_log
PageLog $logs/cupsd-page_log
Printcap $c/printcap
User lp
Group lp
SystemGroup root
EOF
  # cups-pdf's spool files are named by process, in a folder that every
  # cups-pdf of the machine shares unless told otherwise: this one is ours.
  cat >"$c/cups-pdf.conf" <<EOF
Out $pdfdir
Spool $c/cups-pdf-spool
Log $logs
Grp lpadmin
DecodeHexStrings 1
$tarnwick_cups_pdf_gscall
EOF
  echo "$port" >"$c/port"
}

# tarnwick_start_cupsd <server folder> <output file>: starts the server that
# tarnwick_cupsd_conf wrote, in the background, with its cups-pdf.conf in
# place of the machine's for the server and its backends only; sets
# tarnwick_cupsd_pid and writes it to <server folder>/pid.
tarnwick_start_cupsd() {
  local c=$1 out=$2
  [[ -f /etc/cups/cups-pdf.conf ]] || { echo "cups-env: no /etc/cups/cups-pdf.conf (printer-driver-cups-pdf)" >&2; return 1; }
  # shellcheck disable=SC2016
  setsid unshare --mount --propagation private sh -c \
    'mount --bind "$1/cups-pdf.conf" /etc/cups/cups-pdf.conf && exec cupsd -f -c "$1/cupsd.conf" -s "$1/cups-files.conf"' \
    sh "$c" </dev/null >>"$out" 2>&1 &
  tarnwick_cupsd_pid=$!
  echo "$tarnwick_cupsd_pid" >"$c/pid"
}

# tarnwick_cupsd_up <port>: whether the server on that port answers.
tarnwick_cupsd_up() {
  CUPS_SERVER=localhost:$1 timeout 5 lpstat -r 2>/dev/null | grep -q 'is running'
}

# tarnwick_free_port <from>: a TCP port on which nothing listens, from <from> on.
tarnwick_free_port() {
  local port=$1
  while ss -Hltn "sport = :$port" | grep -q .; do port=$((port + 1)); done
  echo "$port"
}

# tarnwick_cups_server <state folder> <log folder>: the server of the Wine
# suites, started once in <state folder>/cupsd and used again while it runs.
# Exports CUPS_SERVER (the server, by the name it gives itself in its
# printers' URIs), CUPS_SERVERROOT (so that no lpoptions or client.conf of the
# machine reaches the tests' clients), TARNWICK_CUPS_ROOT (its folder, with
# its PPDs in ppd/) and TARNWICK_PDF_DIR.
tarnwick_cups_server() {
  local c=$1/cupsd logs=$2 port="" pid=""
  mkdir -p "$c" "$logs" || return 1
  [[ -s $c/port ]] && port=$(cat "$c/port")
  [[ -s $c/pid ]] && pid=$(cat "$c/pid")
  if [[ -z $pid || -z $port ]] || ! kill -0 "$pid" 2>/dev/null || ! tarnwick_cupsd_up "$port"; then
    [[ -n $pid ]] && kill "$pid" 2>/dev/null
    # The port of before when it is free, so that Wine's server need not start again.
    port=$(tarnwick_free_port "${port:-${TARNWICK_WINE_CUPS_PORT:-18800}}")
    tarnwick_cupsd_conf "$c" "$port" "$logs" || return 1
    # cupsd runs its filters as lp, which must reach the server's folder.
    chmod o+rx "$1" "$c" || return 1
    tarnwick_start_cupsd "$c" "$logs/cupsd.out" || return 1
    local i
    for i in $(seq 100); do
      tarnwick_cupsd_up "$port" && break
      kill -0 "$tarnwick_cupsd_pid" 2>/dev/null || break
      sleep 0.1
    done
    tarnwick_cupsd_up "$port" || { echo "cups-env: the tests' cupsd did not start on port $port (see $logs)" >&2; return 1; }
  fi
  export CUPS_SERVER=localhost:$port CUPS_SERVERROOT=$c TARNWICK_CUPS_ROOT=$c
  TARNWICK_PDF_DIR=$(sed -n 's/^Out //p' "$c/cups-pdf.conf")
  export TARNWICK_PDF_DIR
}

# tarnwick_cups_server_stop <state folder>: stops that server, if it runs.
tarnwick_cups_server_stop() {
  local c=$1/cupsd pid
  [[ -s $c/pid ]] || return 0
  pid=$(cat "$c/pid")
  if kill "$pid" 2>/dev/null; then
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$pid" 2>/dev/null && kill -9 "$pid"
  fi
  rm -f "$c/pid"
}
