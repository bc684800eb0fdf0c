#!/usr/bin/env bash
# Brings up, once, everything the Wine tests print through, and is safe to run again:
#   a cupsd of the tests' own (tests/cups/cups-env.sh: its own port, folders and
#   cups-pdf configuration; the machine's printing is left as it is) with a
#   cups-pdf queue "PDF" as its default printer and a second one, "PDF2", both
#   writing into the state's PDF folder, with Ghostscript told not to downsample
#   images; Xvfb on a fixed display; a Wine prefix made once; a persistent
#   wineserver started with that display. Wine's CUPS client reaches that
#   server through CUPS_SERVER (and CUPS_SERVERROOT, so that no lpoptions of the
#   machine names another default) in the environment of every Wine process.
# Run it, or source it: either way it leaves the variables the tests need in
# $TARNWICK_WINE_STATE/env (source that file), and sourcing also exports them.
# Every daemon gets /dev/null and a log file for its standard streams, so none of
# them keeps a caller's pipe open (ctest, $(...)).
# Needs root (cupsd) and the packages of scripts/setup-windows.sh.
# tests/windows/wine-env.sh --stop stops the state's cupsd.

# shellcheck source=../cups/cups-env.sh
. "$(dirname "${BASH_SOURCE[0]}")/../cups/cups-env.sh"

tarnwick_wine_env() {
  local state=${TARNWICK_WINE_STATE:-/var/tmp/tarnwick-wine}
  local display=${TARNWICK_XVFB_DISPLAY:-:87}
  local queue=PDF second=PDF2
  local logs=$state/logs
  mkdir -p "$state" "$logs" || return 1

  # --- CUPS ---------------------------------------------------------------
  tarnwick_cups_server "$state" "$logs" || return 1
  local pdfdir=$TARNWICK_PDF_DIR

  # A second queue, for choosing another printer in the dialogs.
  local q added=0
  for q in "$queue" "$second"; do
    if ! lpstat -p "$q" >/dev/null 2>&1; then
      lpadmin -p "$q" -E -v cups-pdf:/ -m lsb/usr/cups-pdf/CUPS-PDF_opt.ppd -o PageSize=A4 \
        2>>"$logs/cups-admin.log" || return 1
      added=1
    fi
    cupsenable "$q" && cupsaccept "$q" || return 1
  done
  lpstat -d 2>/dev/null | grep -q "destination: $queue\$" || lpadmin -d "$queue" || return 1

  # --- Xvfb ---------------------------------------------------------------
  local sock=/tmp/.X11-unix/X${display#:}
  if ! { [[ -S $sock ]] && xdpyinfo_ok "$display"; }; then
    rm -f "/tmp/.X${display#:}-lock" "$sock"
    setsid Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp </dev/null >>"$logs/xvfb.log" 2>&1 &
    local j
    for j in $(seq 50); do [[ -S $sock ]] && break; sleep 0.1; done
    [[ -S $sock ]] || { echo "wine-env: Xvfb did not start (see $logs/xvfb.log)" >&2; return 1; }
  fi

  # --- Wine ---------------------------------------------------------------
  export WINEPREFIX=$state/prefix
  export WINEDEBUG=-all
  export DISPLAY=$display
  # A wineserver that was started without this display cannot show the dialogs,
  # so one that this script did not start with it is stopped first.
  # Wine takes new CUPS queues over when its server starts again, and so it does
  # when the tests' cupsd is another than the one it started with.
  if [[ ! -f $state/wineserver.display || $(cat "$state/wineserver.display") != "$display" ]] || ((added)) ||
    [[ ! -f $state/wineserver.cups || $(cat "$state/wineserver.cups") != "$CUPS_SERVER" ]]; then
    wineserver -k </dev/null >>"$logs/wine.log" 2>&1
    wineserver -w </dev/null >>"$logs/wine.log" 2>&1
    rm -f "$state/wineserver.display"
  fi
  if [[ ! -f $WINEPREFIX/system.reg ]]; then
    WINEDLLOVERRIDES="mscoree,mshtml=" wine wineboot -i </dev/null >>"$logs/wine.log" 2>&1 \
      || { echo "wine-env: wineboot failed (see $logs/wine.log)" >&2; return 1; }
    wineserver -w </dev/null >>"$logs/wine.log" 2>&1
  fi
  # A second persistent server for the same prefix exits at once, so this is idempotent.
  setsid wineserver -p </dev/null >>"$logs/wine.log" 2>&1
  echo "$display" >"$state/wineserver.display"
  echo "$CUPS_SERVER" >"$state/wineserver.cups"

  cat >"$state/env" <<ENV
export TARNWICK_WINE_STATE='$state'
export TARNWICK_PDF_DIR='$pdfdir'
export TARNWICK_PRINTER_QUEUE='$queue'
export TARNWICK_SECOND_QUEUE='$second'
export CUPS_SERVER='$CUPS_SERVER'
export CUPS_SERVERROOT='$CUPS_SERVERROOT'
export TARNWICK_CUPS_ROOT='$TARNWICK_CUPS_ROOT'
export WINEPREFIX='$WINEPREFIX'
export WINEDEBUG=-all
export DISPLAY='$display'
ENV
  export TARNWICK_WINE_STATE=$state TARNWICK_PDF_DIR=$pdfdir TARNWICK_PRINTER_QUEUE=$queue TARNWICK_SECOND_QUEUE=$second
}

# True when an X server answers on the display (xdotool is installed with the tests).
xdpyinfo_ok() {
  DISPLAY=$1 xdotool getdisplaygeometry >/dev/null 2>&1
}

if [[ ${BASH_SOURCE[0]} == "$0" && ${1:-} == --stop ]]; then
  tarnwick_cups_server_stop "${TARNWICK_WINE_STATE:-/var/tmp/tarnwick-wine}"
elif [[ ${BASH_SOURCE[0]} == "$0" ]]; then
  set -uo pipefail
  tarnwick_wine_env || exit 1
  echo "wine-env: ready; source ${TARNWICK_WINE_STATE}/env"
else
  tarnwick_wine_env
fi
