# The printer matrix of the Wine tests, sourced by run-wine-tests.sh: printers
# other than the stock A4 queue at 300 dpi, each a cups-pdf queue with a PPD
# written here, and a default DEVMODEW that the test host sets before the
# library's first call, or landscape chosen in the real print-setup dialog.
# For each printer and DLL: the library's metrics against GetDeviceCaps and
# against what the PPD and the DEVMODEW give; the whole matrix print
# (tests/windows/matrix_print.h) rendered by Ghostscript at the printer's
# resolution against the stand-in's page for a printer of the same printable
# size and resolution, at the physical offset on the paper (landscape rotated
# back), with the page-height rounding of Wine's driver accounted for.

# name | paper | unprintable margins left bottom right top (points) | dpi | orientation | how
matrix_printers=(
  "Twk600|A4|0 0 0 0|600x600|portrait|devmode"
  "Twk1200|A4|0 0 0 0|1200x1200|portrait|devmode"
  "Twk600x300|A4|0 0 0 0|600x300|portrait|devmode"
  "TwkMargins300|A4|18 36 12 24|300x300|portrait|devmode"
  "TwkMargins600|A4|30 12 45 51|600x600|portrait|devmode"
  "TwkOddMargins300|A4|10 7 13 17|300x300|portrait|devmode"
  "TwkOddMargins600|A4|10 7 13 17|600x600|portrait|devmode"
  "TwkLetter|Letter|0 0 0 0|300x300|portrait|devmode"
  "TwkA3|A3|0 0 0 0|300x300|portrait|devmode"
  "TwkLandscape|A4|0 0 0 0|300x300|landscape|devmode"
  "TwkOddLandscape|A4|10 7 13 17|600x600|landscape|devmode"
  "TwkSetupLandscape|A4|18 36 12 24|600x600|landscape|dialog"
)

# Paper sizes in points.
matrix_paper() {
  case $1 in
    A4) echo "595 842" ;;
    Letter) echo "612 792" ;;
    A3) echo "842 1191" ;;
  esac
}

# matrix_ppd <paper> <left> <bottom> <right> <top>: a PPD for a cups-pdf queue
# with the three papers, the given paper the default, the margins on every paper
# and the resolutions the matrix asks for.
matrix_ppd() {
  local default=$1 l=$2 b=$3 r=$4 t=$5 p
  cat <<PPD
*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "TWKMTX.PPD"
*Manufacturer: "Tarnwick"
*Product: "(Tarnwick test printer)"
*ModelName: "Tarnwick test printer"
*ShortNickName: "Tarnwick test printer"
*NickName: "Tarnwick test printer, $default, margins $l $b $r $t"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: True
*DefaultColorSpace: RGB
*FileSystem: False
*Throughput: "1"
*LandscapeOrientation: Plus90
*TTRasterizer: Type42

*OpenUI *PageSize/Page Size: PickOne
*OrderDependency: 10 AnySetup *PageSize
*DefaultPageSize: $default
PPD
  for p in A4 Letter A3; do
    echo "*PageSize $p/$p: \"<</PageSize[$(matrix_paper $p)]/ImagingBBox null>>setpagedevice\""
  done
  cat <<PPD
*CloseUI: *PageSize

*OpenUI *PageRegion/Page Region: PickOne
*OrderDependency: 10 AnySetup *PageRegion
*DefaultPageRegion: $default
PPD
  for p in A4 Letter A3; do
    echo "*PageRegion $p/$p: \"<</PageSize[$(matrix_paper $p)]/ImagingBBox null>>setpagedevice\""
  done
  echo "*CloseUI: *PageRegion"
  echo
  echo "*DefaultImageableArea: $default"
  local w h
  for p in A4 Letter A3; do
    read -r w h <<<"$(matrix_paper $p)"
    echo "*ImageableArea $p/$p: \"$l $b $((w - r)) $((h - t))\""
  done
  echo
  echo "*DefaultPaperDimension: $default"
  for p in A4 Letter A3; do
    echo "*PaperDimension $p/$p: \"$(matrix_paper $p)\""
  done
  cat <<'PPD'

*OpenUI *Resolution/Resolution: PickOne
*OrderDependency: 20 AnySetup *Resolution
*DefaultResolution: 300dpi
*Resolution 300dpi/300 DPI: "<</HWResolution[300 300]>>setpagedevice"
*Resolution 600dpi/600 DPI: "<</HWResolution[600 600]>>setpagedevice"
*Resolution 1200dpi/1200 DPI: "<</HWResolution[1200 1200]>>setpagedevice"
*Resolution 600x300dpi/600x300 DPI: "<</HWResolution[600 300]>>setpagedevice"
*CloseUI: *Resolution

*DefaultFont: Courier
*Font Courier: Standard "(002.004S)" Standard ROM
PPD
}

# Adds or updates the matrix queues, and makes this suite's Wine see them. The
# queues outlive a run (on the state's cupsd), so a queue is changed only when its PPD
# differs from the one the tests' CUPS holds, which it keeps as given. Wine keeps a copy
# of each queue's PPD in its prefix and makes it again from CUPS, when it is
# missing, once its server starts again: a copy that differs is removed and
# matrix_restart set to 1.
matrix_queues() {
  local dir=$TARNWICK_WINE_STATE/matrix-ppd line name paper margins rest copy
  mkdir -p "$dir" || return 1
  matrix_restart=0
  for line in "${matrix_printers[@]}"; do
    IFS='|' read -r name paper margins rest <<<"$line"
    # shellcheck disable=SC2086
    matrix_ppd "$paper" $margins >"$dir/$name.ppd" || return 1
    if ! lpstat -p "$name" >/dev/null 2>&1 || ! cmp -s "$dir/$name.ppd" "$TARNWICK_CUPS_ROOT/ppd/$name.ppd"; then
      cupstestppd -q "$dir/$name.ppd" || { cupstestppd "$dir/$name.ppd"; return 1; }
      lpadmin -p "$name" -E -v cups-pdf:/ -P "$dir/$name.ppd" || return 1
    fi
    cupsenable "$name" && cupsaccept "$name" || return 1
    copy=$WINEPREFIX/drive_c/windows/system32/spool/drivers/x64/3/$name.ppd
    if ! cmp -s "$dir/$name.ppd" "$copy"; then
      rm -f "$WINEPREFIX"/drive_c/windows/system32/spool/drivers/*/3/"$name.ppd"
      matrix_restart=1
    fi
  done
}

# The DC a printer of the matrix must give, from its PPD and DEVMODEW alone:
# "HORZRES,VERTRES,LOGPIXELSX,LOGPIXELSY,PHYSICALOFFSETX,PHYSICALOFFSETY".
# Wine's driver puts each edge of the imageable area, and the paper's height,
# on whole device pixels, rounded down, and measures between those; so a
# margin of a fractional number of pixels can make the printable size one
# pixel more than its own width in pixels, rounded down. In landscape the
# DC's x runs up the paper from its bottom margin and its y to the right
# from its left one.
matrix_expected_caps() {
  local paper=$1 l=$2 b=$3 r=$4 t=$5 dx=$6 dy=$7 orientation=$8 w h
  read -r w h <<<"$(matrix_paper "$paper")"
  if [[ $orientation == landscape ]]; then
    local x0=$((b * dx / 72)) x1=$(((h - t) * dx / 72)) y0=$((l * dy / 72)) y1=$(((w - r) * dy / 72))
    echo "$((x1 - x0)),$((y1 - y0)),$dx,$dy,$x0,$y0"
  else
    local x0=$((l * dx / 72)) x1=$(((w - r) * dx / 72)) y0=$((b * dy / 72)) y1=$(((h - t) * dy / 72))
    echo "$((x1 - x0)),$((y1 - y0)),$dx,$dy,$x0,$((h * dy / 72 - y1))"
  fi
}

# Wine's driver makes the page floor(points x dpi / 72) pixels tall and, in
# portrait, lays the rows out from the paper's top edge, while the PDF page
# is the exact size and counts from its bottom edge: so a portrait page sits
# that fraction of a pixel lower, and when the fraction is one half or more,
# Ghostscript's render shows everything one row lower. The row shift (0 or
# 1) of a paper at dpi along its height.
matrix_row_shift() {
  local paper=$1 dpi=$2 w h
  read -r w h <<<"$(matrix_paper "$paper")"
  echo $((((h * dpi) % 72) * 2 >= 72 ? 1 : 0))
}

# matrix_reference <width> <height> <dpiX> <dpiY>: the stand-in's pages for a
# printer of that printable size and resolution (made once, for both DLLs);
# echoes their folder.
matrix_reference() {
  local key=$1x$2-$3x$4 ref=$out/matrix/stand-in/$1x$2-$3x$4
  if [[ ! -f $ref/pages/job-0001-page-002.png ]]; then
    rm -rf "$ref" && mkdir -p "$ref/pages" || return 1
    TARNWICK_STANDIN_PRINTERS="Tarnwick Matrix,wineps.drv,CUPS:Matrix,$3,$4,$1,$2" TARNWICK_STANDIN_OUTPUT="$ref/pages" \
      "$linux_build/tests/windows/tarnwick-host" "$linux_build/native/libtarnwick.so" matrix-print \
      "$ref/result.txt" --doc="reference $key" </dev/null >"$ref/run.log" 2>"$ref/run.err" || return 1
    grep -q '^FAIL' "$ref/result.txt" && return 1
  fi
  echo "$ref/pages"
}

# matrix_print_on <dir> <arch> <printer line>: one printer of the matrix, one DLL.
matrix_print_on() {
  local dir=$1 arch=$2 name paper margins dpi orientation how
  IFS='|' read -r name paper margins dpi orientation how <<<"$3"
  local l b r t dx dy
  read -r l b r t <<<"$margins"
  dx=${dpi%x*} dy=${dpi#*x}
  rm -f "$dir"/*.ppm "$dir"/*.pdf
  local token=twk${arch}${name}$$${RANDOM} options=()
  options=(--printer="$name" --dpi="$dpi" --doc="$token"
    --expect-caps="$(matrix_expected_caps "$paper" $l $b $r $t "$dx" "$dy" "$orientation")")
  if [[ $how == dialog ]]; then
    options+=(--orientation=portrait --setup=landscape)
  else
    options+=(--orientation="$orientation")
  fi
  local ok=0
  run_host "$dir" matrix-print "${options[@]}" || ok=1
  grep -q '^info done$' "$dir/result.txt" || return 1
  spooled_pdf "$dir" "$token" "$name" 150 || return 1
  # The DC's metrics as GDI gave them: the stand-in's printer gets the same.
  local caps
  read -r -a caps <<<"$(sed -n 's/^info caps //p' "$dir/result.txt")"
  ((${#caps[@]} == 8)) || { echo "FAIL no device capabilities reported" >>"$dir/result.txt"; return 1; }
  local ref
  ref=$(matrix_reference "${caps[0]}" "${caps[1]}" "${caps[2]}" "${caps[3]}") \
    || { echo "FAIL the stand-in's pages for ${caps[0]} x ${caps[1]} were not made" >>"$dir/result.txt"; return 1; }
  # The paper is portrait in the PDF; its resolution across and along the paper.
  local gx=$dx gy=$dy rotate=() x y
  if [[ $orientation == landscape ]]; then
    gx=$dy gy=$dx rotate=(--rotate)
    # A landscape DC starts at the paper's bottom-left corner, which is the
    # PDF's own origin: the rounded-down height only shortens the far end.
    x=${caps[4]} y=${caps[5]}
  else
    x=${caps[4]} y=$((caps[5] + $(matrix_row_shift "$paper" "$gy")))
  fi
  gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=ppmraw -r"${gx}x${gy}" -sOutputFile="$dir/render-%d.ppm" "$dir/job.pdf" \
    >"$dir/gs.log" 2>&1 || { echo "FAIL Ghostscript could not render the PDF" >>"$dir/result.txt"; return 1; }
  local n
  for n in 1 2; do
    if /usr/bin/python3 "$here/compare_paper.py" "$dir/render-$n.ppm" "$ref/job-0001-page-00$n.png" "$x" "$y" \
      "${rotate[@]}" >"$dir/compare-page$n.log" 2>&1; then
      echo "ok page $n: the stand-in's page at ($x, $y) of the paper, all else white" >>"$dir/result.txt"
    else
      echo "FAIL page $n pixels: $(head -n 1 "$dir/compare-page$n.log")" >>"$dir/result.txt"
      sed 's/^/     /' "$dir/compare-page$n.log" | tail -n +2 >>"$dir/result.txt"
      ok=1
    fi
  done
  [[ -f $dir/render-3.ppm ]] && { echo "FAIL the PDF has more than two pages" >>"$dir/result.txt"; ok=1; }
  ((ok == 0)) && rm -f "$dir"/*.ppm "$dir/job.pdf"
  return $ok
}

# matrix_steps <arch>: every printer of the matrix with this arch's DLL.
matrix_steps() {
  local arch=$1 line name rest
  for line in "${matrix_printers[@]}"; do
    IFS='|' read -r name rest <<<"$line"
    step "$arch: printer $name ($(matrix_describe "$line"))" "$out/$arch/matrix-$name" \
      matrix_print_on "$out/$arch/matrix-$name" "$arch" "$line"
  done
}

matrix_describe() {
  local name paper margins dpi orientation how
  IFS='|' read -r name paper margins dpi orientation how <<<"$1"
  local text="$paper, $dpi dpi"
  [[ $margins != "0 0 0 0" ]] && text+=", margins $margins pt"
  [[ $orientation == landscape ]] && text+=", landscape from $([[ $how == dialog ]] && echo "the print-setup dialog" || echo "the default DEVMODEW")"
  echo "$text"
}
