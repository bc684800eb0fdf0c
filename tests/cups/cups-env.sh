#!/usr/bin/env bash
# The CUPS server that the Wine suites print through (sourced by
# tests/windows/wine-env.sh; the Linux build's tests have a server of their
# own, tests/cups/cups-queues.sh):
# the system's cupsd, started if it is not running, and cups-pdf writing every
# job into one folder, with Ghostscript told not to downsample images.
# Suites that run side by side find their PDFs there by their own title tokens.
# Needs root (it configures CUPS).

# tarnwick_cups_server <log folder>: exports TARNWICK_PDF_DIR.
tarnwick_cups_server() {
  local logs=$1
  local pdfdir=${TARNWICK_PDF_DIR:-/var/tmp/tarnwick-pdf}
  mkdir -p "$logs" || return 1
  mkdir -p "$pdfdir" && chmod 1777 "$pdfdir" || return 1

  # lpstat -r exits 0 either way; only its text tells whether the scheduler runs.
  if ! lpstat -r 2>/dev/null | grep -q 'is running'; then
    setsid cupsd -f </dev/null >>"$logs/cupsd.log" 2>&1 &
    local i
    for i in $(seq 50); do
      lpstat -r 2>/dev/null | grep -q 'is running' && break
      sleep 0.1
    done
    lpstat -r 2>/dev/null | grep -q 'is running' || { echo "cups-env: cupsd did not start (see $logs/cupsd.log)" >&2; return 1; }
  fi

  # cups-pdf reads its configuration for every job, so editing it needs no restart.
  local conf=/etc/cups/cups-pdf.conf
  local gscall='GSCall %s -q -dCompatibilityLevel=%s -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -sOutputFile="%s" -dAutoRotatePages=/None -dAutoFilterColorImages=false -dColorImageFilter=/FlateEncode -dDownsampleColorImages=false -dDownsampleGrayImages=false -dDownsampleMonoImages=false -dAutoFilterGrayImages=false -dGrayImageFilter=/FlateEncode -dPDFSETTINGS=/prepress -c -f %s'
  if ! grep -qxF "Out $pdfdir" "$conf" || ! grep -qxF "$gscall" "$conf"; then
    sed -i -e '/^Out[[:space:]]/d' -e '/^GSCall[[:space:]]/d' "$conf" || return 1
    printf 'Out %s\n%s\n' "$pdfdir" "$gscall" >>"$conf" || return 1
  fi
  export TARNWICK_PDF_DIR=$pdfdir
}
