#!/usr/bin/env bash
# The driverless printers of the tests and a CUPS server of their own:
#
#   - the system D-Bus and avahi-daemon (ippeveprinter cannot start without
#     DNS-SD), each started only when it is not running, avahi on the loopback
#     interface alone and publishing nothing of the machine;
#   - IPP Everywhere printers made by ippeveprinter, each on a port of its own
#     on localhost, keeping every document they receive (-k) in their spool:
#       TwkDrvA4Pdf      A4 (sides 3.40 mm, top 5.00 mm, bottom 4.20 mm), 600 dpi, takes PDF
#       TwkDrvLetterPwg  US Letter (the same margins), 300 dpi, takes PWG raster only,
#                        so CUPS rasterises
#       TwkDrvA4Pwg600x300  A4 (the same margins), 600 dpi across and 300 along, PWG raster only
#       TwkDrvA4Pdf600x300  the same, but it takes PDF, lists no PWG raster resolution
#                        and defaults to 600 dpi, which it does not list (its queue's
#                        generated PPD then says 600 dpi)
#   - a private cupsd on a port of its own (never the machine's), with a queue
#     per printer made by `lpadmin -m everywhere` from what the printer says of
#     itself, and TwkDrvCupsPdf, a cups-pdf queue with the stock PPD (A4, no
#     margins, 300 dpi; cups-pdf runs with the tests' own configuration and
#     writes into a folder of theirs, tests/cups/cups-env.sh). The machine's
#     cupsd, its queues and /etc/cups are left as they are.
#
# Writes STATE/env (CUPS_SERVER=host:port) and STATE/queues, one line
# per queue: name kind port spool media (kind: pdf, raster, cups-pdf). Everything it
# starts is recorded in STATE/started and stopped by driverless-down.sh; when
# the set-up fails it stops what it started before it exits. Every wait is bounded.
# Usage: tests/driverless/driverless-up.sh STATE-FOLDER   (root)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
state=${1:?usage: driverless-up.sh STATE-FOLDER}
mkdir -p "$state"
state=$(cd "$state" && pwd)

# A previous run that was not taken down goes first.
"$here/driverless-down.sh" "$state" >/dev/null 2>&1 || true
rm -rf "$state/cupsd" "$state/printers" "$state/logs"
mkdir -p "$state/cupsd"/{spool,cache,state,ppd} "$state/printers" "$state/logs"
: >"$state/started"
# cupsd runs its filters as lp, which must reach these folders.
for dir in "$state" "$(dirname "$state")"; do chmod o+rx "$dir"; done
chmod -R o+rX "$state"

fail() {
  echo "driverless-up: $*" >&2
  exit 1
}
on_exit() {
  local rc=$?
  if ((rc != 0)); then
    for log in "$state/logs"/*; do
      [[ -s $log ]] && { echo "--- $log"; tail -n 20 "$log"; } >&2
    done
    "$here/driverless-down.sh" "$state" >&2 || true
  fi
}
trap on_exit EXIT

# started <what> <pid>: recorded for driverless-down.sh.
started() { echo "$1 $2" >>"$state/started"; }

# wait_for <tenths of a second> <command...>: until the command succeeds.
wait_for() {
  local tenths=$1 i
  shift
  for ((i = 0; i < tenths; i++)); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}

alive() { [[ -n $1 ]] && kill -0 "$1" 2>/dev/null; }

# A free TCP port on localhost, from the one given on.
free_port() {
  local port=$1
  while ss -Hltn "sport = :$port" | grep -q . || grep -qx "port $port" "$state/ports" 2>/dev/null; do
    port=$((port + 1))
  done
  echo "port $port" >>"$state/ports"
  echo "$port"
}
: >"$state/ports"

# --- D-Bus and avahi ---------------------------------------------------------
for tool in dbus-daemon avahi-daemon ippeveprinter cupsd lpadmin ipptool; do
  command -v "$tool" >/dev/null || fail "no $tool (scripts/setup-debian.sh: dbus, avahi-daemon, cups-ipp-utils, cups)"
done
pid_of() { [[ -s $1 ]] && cat "$1"; }

dbus_pid=$(pid_of /run/dbus/pid || true)
if ! alive "$dbus_pid" || [[ ! -S /run/dbus/system_bus_socket ]]; then
  rm -f /run/dbus/pid
  mkdir -p /run/dbus
  dbus-daemon --system --fork --print-pid >"$state/logs/dbus.pid" 2>"$state/logs/dbus.log" ||
    fail "the system D-Bus did not start"
  dbus_pid=$(head -n 1 "$state/logs/dbus.pid")
  started dbus "$dbus_pid"
  wait_for 50 test -S /run/dbus/system_bus_socket || fail "no system D-Bus socket after 5 s"
fi

avahi_pid=$(pid_of /run/avahi-daemon/pid || true)
if ! alive "$avahi_pid"; then
  rm -f /run/avahi-daemon/pid
  cat >"$state/avahi-daemon.conf" <<'EOF'
[server]
use-ipv4=yes
use-ipv6=no
allow-interfaces=lo
enable-dbus=yes
[wide-area]
enable-wide-area=no
[publish]
publish-addresses=no
publish-hinfo=no
publish-workstation=no
publish-domain=no
[reflector]
enable-reflector=no
EOF
  avahi-daemon -f "$state/avahi-daemon.conf" --no-drop-root --no-chroot --no-rlimits --daemonize \
    >"$state/logs/avahi.log" 2>&1 || fail "avahi-daemon did not start"
  wait_for 50 test -s /run/avahi-daemon/pid || fail "avahi-daemon wrote no pid in 5 s"
  avahi_pid=$(cat /run/avahi-daemon/pid)
  started avahi "$avahi_pid"
  # Registered on the bus: only then does ippeveprinter's DNS-SD client find it.
  wait_for 50 avahi-daemon --check || fail "avahi-daemon is not running"
fi

# --- The printers ------------------------------------------------------------
# media_col <width> <length> <left> <right> <top> <bottom> (hundredths of a millimetre)
media_col() {
  printf '{ MEMBER collection media-size { MEMBER integer x-dimension %s MEMBER integer y-dimension %s }' "$1" "$2"
  printf ' MEMBER integer media-left-margin %s MEMBER integer media-right-margin %s' "$3" "$4"
  printf ' MEMBER integer media-top-margin %s MEMBER integer media-bottom-margin %s' "$5" "$6"
  printf ' MEMBER keyword media-source main MEMBER keyword media-type stationery }'
}

# printer_conf <default: a4|letter> <dpi> <formats> [<default dpi>]: ippeveprinter's
# attributes; with a default resolution of its own the printer lists <dpi>
# alone but defaults to that one, and lists no PWG raster resolutions.
# ippeveprinter adds its own document-format-supported after the file's; CUPS
# and ippeveprinter go by the first, the file's.
printer_conf() {
  echo "ATTR mimeMediaType document-format-supported $3"
  local a4 letter
  a4=$(media_col 21000 29700 340 340 500 420)
  letter=$(media_col 21590 27940 340 340 500 420)
  local default=$a4 media=iso_a4_210x297mm
  [[ $1 == letter ]] && default=$letter media=na_letter_8.5x11in
  cat <<EOF
ATTR keyword media-default $media
ATTR keyword media-supported iso_a4_210x297mm,na_letter_8.5x11in
ATTR keyword media-ready $media
ATTR collection media-col-default $default
ATTR collection media-col-ready $default
ATTR collection media-col-database $a4,$letter
ATTR collection media-size-supported { MEMBER integer x-dimension 21000 MEMBER integer y-dimension 29700 },{ MEMBER integer x-dimension 21590 MEMBER integer y-dimension 27940 }
ATTR integer media-bottom-margin-supported 420
ATTR integer media-left-margin-supported 340
ATTR integer media-right-margin-supported 340
ATTR integer media-top-margin-supported 500
ATTR keyword media-source-supported main
ATTR keyword media-type-supported stationery
ATTR resolution printer-resolution-default ${4:-$2}dpi
ATTR resolution printer-resolution-supported ${2}dpi
$([[ -n ${4:-} ]] || printf 'ATTR resolution pwg-raster-document-resolution-supported %sdpi\nATTR keyword pwg-raster-document-type-supported srgb_8,sgray_8' "$2")
ATTR keyword print-color-mode-default color
ATTR keyword print-color-mode-supported auto,color,monochrome
ATTR keyword print-scaling-default none
ATTR keyword print-scaling-supported auto,auto-fit,fill,fit,none
EOF
}

# Queues: name, kind, default paper, resolution, formats.
printers=(
  "TwkDrvA4Pdf pdf a4 600 application/pdf"
  "TwkDrvLetterPwg raster letter 300 image/pwg-raster"
  "TwkDrvA4Pwg600x300 raster a4 600x300 image/pwg-raster"
  "TwkDrvA4Pdf600x300 pdf a4 600x300 application/pdf 600"
)
: >"$state/queues"
for entry in "${printers[@]}"; do
  read -r name kind paper dpi formats default_dpi <<<"$entry"
  media=iso_a4_210x297mm
  [[ $paper == letter ]] && media=na_letter_8.5x11in
  dir=$state/printers/$name
  mkdir -p "$dir/spool"
  printer_conf "$paper" "$dpi" "$formats" "$default_dpi" >"$dir/attributes.conf"
  port=$(free_port 18631)
  setsid ippeveprinter -p "$port" -n localhost -d "$dir/spool" -k -a "$dir/attributes.conf" -v "$name" \
    </dev/null >"$state/logs/ippeveprinter-$name.log" 2>&1 &
  pid=$!
  started ippeveprinter "$pid"
  # It answers once its listener and DNS-SD registration are up.
  answers() {
    ipptool -t -T 5 "ipp://localhost:$port/ipp/print" "$here/printer-attributes.test" >"$state/logs/ipptool-$name.log" 2>&1
  }
  wait_for 100 answers || fail "$name: ippeveprinter does not answer on port $port after 10 s: $(cat "$state/logs/ipptool-$name.log")"
  alive "$pid" || fail "$name: ippeveprinter stopped"
  echo "$name $kind $port $dir/spool $media" >>"$state/queues"
done

# --- The private cupsd -------------------------------------------------------
# shellcheck source=../cups/cups-env.sh
. "$here/../cups/cups-env.sh"
cups_port=$(free_port 18700)
c=$state/cupsd
tarnwick_cupsd_conf "$c" "$cups_port" "$state/logs" || fail "cannot write the cupsd configuration"
chmod -R o+rX "$c"
tarnwick_start_cupsd "$c" "$state/logs/cupsd.out" || fail "cupsd did not start"
cupsd_pid=$tarnwick_cupsd_pid
started cupsd "$cupsd_pid"
# By the name the server gives itself in its printers' URIs (localhost): libcups
# reads a queue's capabilities from a connection made by another name as those
# of its device, and finds no such printer.
export CUPS_SERVER=localhost:$cups_port
server_up() { timeout 5 lpstat -r 2>/dev/null | grep -q 'is running'; }
wait_for 100 server_up || fail "the private cupsd did not start on port $cups_port"
# The server's environment must not reach the machine's default server.
echo "CUPS_SERVER=$CUPS_SERVER" >"$state/env"

while read -r name kind port spool media; do
  # The queue from what the printer says of itself; CUPS asks the printer now.
  timeout 60 lpadmin -p "$name" -v "ipp://localhost:$port/ipp/print" -m everywhere -E \
    -o media-default="$media" -o print-color-mode-default=color 2>>"$state/logs/lpadmin.log" || fail "$name: lpadmin -m everywhere failed"
  timeout 30 cupsenable "$name"
  timeout 30 cupsaccept "$name"
done <"$state/queues"

# The portrait cups-pdf queue, writing into the server's own folder
# (tests/cups/cups-env.sh: cups-pdf with the tests' own configuration).
template=/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd
[[ -f $template ]] || fail "no $template (printer-driver-cups-pdf)"
pdfdir=$(sed -n 's/^Out //p' "$c/cups-pdf.conf")
timeout 60 lpadmin -p TwkDrvCupsPdf -v cups-pdf:/ -P "$template" -E 2>>"$state/logs/lpadmin.log" ||
  fail "TwkDrvCupsPdf: lpadmin failed"
timeout 30 cupsenable TwkDrvCupsPdf
timeout 30 cupsaccept TwkDrvCupsPdf
echo "TwkDrvCupsPdf cups-pdf - $pdfdir iso_a4_210x297mm" >>"$state/queues"

cp "$c/ppd/"*.ppd "$state/" 2>/dev/null || true
cat "$state/queues"
