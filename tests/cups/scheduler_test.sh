#!/bin/bash
# pcxtopcl under a real scheduler: the build is installed into a scratch
# prefix, a private cupsd runs on its own socket and port with that prefix's
# filter, a queue with the installed PPD prints to a file: device, and each
# job's output must be exactly what dotjob writes for the same layout, with
# the commands only the print system asks for (copies, tray, duplex) added.
# dotview reads the pages back: the sample and a black box centred on
# Letter, a wide image turned, a DCX file one sheet a page, collated copies
# the document again. A damaged image or a bad option must leave its job
# stopped with the filter's ERROR: line in the log. Then the same
# conversion through cupsfilter, with no scheduler.
#
# usage: scheduler_test.sh CMAKE BUILD_DIR DOTJOB SOURCE_DIR [DOTVIEW]
# Exits 77 (skipped, with the reason) where it cannot run.
set -u
cmake=$1 build=$2 dotjob=$3 src=$4 dotview=${5:-}

export PATH=$PATH:/usr/sbin:/sbin
skip() { echo "skipped: $*"; exit 77; }
[ "$EUID" -eq 0 ] || skip "needs root: cupsd runs filters as user lp only when root starts it"
getent passwd lp >/dev/null || skip "no user lp to run the filters"
for tool in cupsd lpadmin lp lpstat cancel cupsenable cupsfilter ppmtopcx pgmramp pgmtoppm pnmdepth convert perl timeout; do
    command -v "$tool" >/dev/null || skip "$tool is not installed (bash .ci/deps installs it)"
done

# Every wait below ends by this time, well inside the test's ctest timeout,
# so that the scheduler is always stopped here rather than left behind.
deadline=$((SECONDS + 150))
status=0
fail() { echo "FAIL: $*"; status=1; }

umask 022
work=$(mktemp -d "${TMPDIR:-/tmp}/dotjob-cups-XXXXXX")
# User lp must reach the filter, the spool and the temporary folder inside.
chmod 0755 "$work"
cupsd_pid=
stop_cupsd() {
    [ -n "$cupsd_pid" ] || return 0
    kill -TERM "$cupsd_pid" 2>/dev/null
    wait "$cupsd_pid" 2>/dev/null
    cupsd_pid=
}
show_log() {
    [ -f "$work/log/error_log" ] || return 0
    echo "--- last lines of the scheduler's log"
    grep -vE '\] (argv|envp)\[' "$work/log/error_log" | tail -n 40
}
cleanup() {
    stop_cupsd
    [ $status -eq 0 ] || show_log
    rm -rf "$work"
}
trap cleanup EXIT
trap 'status=1; exit 1' INT TERM HUP

prefix=$work/prefix
"$cmake" --install "$build" --prefix "$prefix" >/dev/null || { fail "cmake --install"; exit 1; }
filter=$prefix/lib/cups/filter/pcxtopcl
ppd=$prefix/share/ppd/dotjob/dotjob-pcl.ppd
[ "$(stat -c '%U %a' "$filter")" = "root 755" ] || { fail "installed filter is $(stat -c '%U %a' "$filter")"; exit 1; }

# --- the scheduler's folders and configuration
serverbin=$prefix/lib/cups
ln -s /usr/lib/cups/daemon "$serverbin/daemon"  # cups-exec, which starts each filter
mkdir -p "$work"/{etc,spool,cache,state,tmp,log,out}
ln -s "$prefix/share/cups/mime/dotjob.types" "$work/etc/dotjob.types"
out=$work/out/laser.prn

cat >"$work/etc/cups-files.conf" <<EOF
ServerRoot $work/etc
ServerBin $serverbin
RequestRoot $work/spool
CacheDir $work/cache
StateDir $work/state
TempDir $work/tmp
ErrorLog $work/log/error_log
AccessLog $work/log/access_log
PageLog $work/log/page_log
User lp
Group lp
SystemGroup root
FileDevice Yes
EOF

write_cupsd_conf() {
    cat >"$work/etc/cupsd.conf" <<EOF
LogLevel debug
Listen 127.0.0.1:$1
Listen $work/cups.sock
Browsing No
WebInterface No
DefaultAuthType None
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
EOF
}

export CUPS_SERVER=$work/cups.sock
# A port someone else holds shows as a missing "Listening to" line; then
# the scheduler is stopped and started again on another.
started=
for _ in 1 2 3 4 5; do
    port=$((20000 + RANDOM % 30000))
    write_cupsd_conf "$port"
    rm -f "$work/log/error_log"
    # timeout ends the scheduler even if this script is killed outright.
    timeout --kill-after=10 200 cupsd -f -c "$work/etc/cupsd.conf" -s "$work/etc/cups-files.conf" &
    cupsd_pid=$!
    until lpstat -r 2>/dev/null | grep -q 'scheduler is running'; do
        kill -0 "$cupsd_pid" 2>/dev/null && [ $SECONDS -lt $deadline ] || break
        sleep 0.2
    done
    if grep -q "Listening to 127.0.0.1:$port" "$work/log/error_log" 2>/dev/null &&
        lpstat -r 2>/dev/null | grep -q 'scheduler is running'; then
        started=yes
        break
    fi
    stop_cupsd
done
[ -n "$started" ] || { fail "cupsd did not start"; exit 1; }
echo "scheduler (timeout pid $cupsd_pid) on 127.0.0.1:$port and $work/cups.sock"

lpadmin -p laser -E -v "file://$out" -P "$ppd" 2>&1 | grep -v 'drivers are deprecated'
lpstat -p laser >/dev/null 2>&1 || { fail "lpadmin did not add the queue"; exit 1; }

# --- fixtures from netpbm: 4 planes for 16 colours, 8 bits with a palette;
# from ImageMagick: its usual 24-bit PCX, an all-black one whose dots are
# the box it is laid out in (3 x 2 inches at the natural 100 pixels per
# inch, its header giving none), one wider than Letter's printable width,
# and a DCX file of three pages
cp "$src/samples/sample.pcx" "$work/mono.pcx"
pgmramp -lr 53 17 | pnmdepth 15 | pgmtoppm white | ppmtopcx >"$work/c16.pcx" 2>/dev/null
pgmramp -diagonal 71 29 | pgmtoppm '#ffc080' | ppmtopcx -8bit >"$work/c256.pcx" 2>/dev/null
convert -size 240x160 gradient:red-blue "$work/rgb.pcx"
convert -size 300x200 xc:black "$work/black.pcx"
convert -size 1000x300 gradient:white-black "$work/wide.pcx"
convert -size 200x100 xc:black \( -size 120x160 gradient:white-black \) \( -size 90x90 pattern:checkerboard \) \
    "$work/three.dcx"
head -c 100 "$work/c16.pcx" >"$work/damaged.pcx"
# The fixtures are what they stand for: 8 bits in 3 planes, and a DCX file.
for f in rgb black wide; do
    [ "$(od -An -tu1 -j3 -N1 "$work/$f.pcx" | tr -d ' ')/$(od -An -tu1 -j65 -N1 "$work/$f.pcx" | tr -d ' ')" = 8/3 ] ||
        fail "ImageMagick did not write $f.pcx as 24-bit colour"
done
[ "$(od -An -tx1 -N4 "$work/three.dcx" | tr -d ' ')" = b168de3a ] || fail "ImageMagick did not write a DCX file"

# Waits for job $1 to leave the queue's list of unfinished jobs.
wait_done() {
    while lpstat -o laser 2>/dev/null | grep -q "^$1 "; do
        [ $SECONDS -lt $deadline ] || return 1
        sleep 0.2
    done
    lpstat -W completed -o laser 2>/dev/null | grep -q "^$1 "
}

submit() {  # submit STDIN|FILE IMAGE LP-OPTION...; prints the job id
    local how=$1 image=$2
    shift 2
    if [ "$how" = stdin ]; then
        lp -d laser "$@" <"$image"
    else
        lp -d laser "$@" "$image"
    fi | sed -n 's/^request id is \([^ ]*\) .*/\1/p'
}

# dotjob's job for the same layout, as the filter sends it: the printer's
# copy count after the reset, and the commands dotjob cannot be asked for
# (paper source, duplex: SETUP, with printf %b escapes) after the page size.
expected() {  # expected IMAGE COPIES SETUP DOTJOB-SWITCH... > bytes
    local image=$1 copies=$2 setup
    setup=$(printf '%b' "$3")
    shift 3
    "$dotjob" "$image" "$work/expected.prn" "$@" >/dev/null || echo "dotjob failed on $image" >&2
    local count=
    [ "$copies" -gt 1 ] && count=$(printf '\033&l%dX' "$copies")
    COUNT=$count SETUP=$setup perl -0777 -pe 's/\A(\eE)(\e&l\d+A)/$1$ENV{COUNT}$2$ENV{SETUP}/ or die "no page size\n"' \
        "$work/expected.prn"
}

# dotview's --info lines for the printer's output; none where dotview is
# not built (DOTJOB_TOOLS=OFF), and its checks are passed over.
info() { [ -z "$dotview" ] || "$dotview" --info "$out"; }
[ -n "$dotview" ] || echo "note: dotview is not built; the pages are not read back"

# name | image | how it reaches lp | copies | lp options | setup | the same settings for dotjob
cases=(
    # The defaults: the image as it looks, centred on Letter, 300 dpi.
    "mono, defaults|mono.pcx|file|1|||-pletter -g -r300 -c"
    "mono, inverted, copies|mono.pcx|file|2|-o Invert||-pletter -g -r300 -i -c"
    "16 colours, options|c16.pcx|file|3|-o Resolution=600dpi -o x-origin=1 -o y-origin=0.5||-pletter -g -r600 -x1 -y0.5 -c"
    "256 colours, standard input|c256.pcx|stdin|1|-o resolution=150x150dpi -o noinvert||-pletter -g -r150 -c"
    "256 colours, boolean forms|c256.pcx|file|1|-o invert=true -o Resolution=75dpi -o no-such-option=1||-pletter -g -r75 -i -c"
    "mono, plain rows|mono.pcx|file|1|-o Compression=none||-pletter -g -r300"
    # The scheduler keeps the lowercase name (IPP's document compression):
    # the filter never sees it, as its man page and the PPD say.
    "mono, lowercase compression is the scheduler's|mono.pcx|file|1|-o compression=none||-pletter -g -r300 -c"
    "16 colours, delta rows|c16.pcx|file|1|-o Compression=3||-pletter -g -r300 -c3"
    "mono, classic patterns|mono.pcx|file|1|-o noTone -o Invert||-pletter -r300 -i -c"
    "24-bit colour|rgb.pcx|file|1|||-pletter -g -r300 -c"
    "wide image|wide.pcx|stdin|1|||-pletter -g -r300 -c"
    "A4, fill, top|c256.pcx|file|1|-o media=A4 -o print-scaling=fill -o position=top||-pa4 -sfill -atop -g -r300 -c"
    "Legal, fit, landscape|c16.pcx|file|1|-o PageSize=Legal -o fit-to-page -o landscape||-plegal -sfit -olandscape -g -r300 -c"
    "half of fit, reverse portrait|black.pcx|file|1|-o scaling=50 -o position=bottom-right -o orientation-requested=6||-s50 -abottom-right -oreverse-portrait -g -r300 -c"
    "natural size, IPP media name|black.pcx|file|1|-o media=na_executive_7.25x10.5in -o natural-scaling=150 -o ppi=200 -o orientation-requested=5||-pexecutive -n150 -d200 -oreverse-landscape -g -r300 -c"
    "envelope, natural size|mono.pcx|file|1|-o media=Env10 -o print-scaling=none -o position=left||-pcom10 -snone -aleft -g -r300 -c"
    "tray and sides|mono.pcx|file|1|-o InputSlot=Tray2 -o sides=two-sided-long-edge|\\033&l4H\\033&l1S|-pletter -g -r300 -c"
    "manual feed, short edge|black.pcx|file|1|-o InputSlot=Manual -o Duplex=DuplexTumble|\\033&l2H\\033&l2S|-pletter -g -r300 -c"
    "envelope feeder|black.pcx|file|1|-o InputSlot=Envelope -o media=EnvDL|\\033&l6H|-pdl -g -r300 -c"
    "DCX, one sheet a page|three.dcx|file|1|||-pletter -g -r300 -c"
    "DCX, uncollated copies|three.dcx|stdin|2|||-pletter -g -r300 -c"
)
for c in "${cases[@]}"; do
    IFS='|' read -r name image how copies options setup switches <<<"$c"
    # shellcheck disable=SC2086  # options and switches are word lists
    id=$(submit "$how" "$work/$image" -n "$copies" $options)
    if [ -z "$id" ]; then
        fail "$name: lp refused the job"
        continue
    fi
    if ! wait_done "$id"; then
        fail "$name: job $id did not complete: $(lpstat -l -o "$id" 2>&1 | tr '\n' ' ')"
        continue
    fi
    # shellcheck disable=SC2086
    if ! cmp -s <(expected "$work/$image" "$copies" "$setup" $switches) "$out"; then
        fail "$name: job $id printed other bytes than dotjob $switches as the filter frames it"
        continue
    fi
    # Each page a sheet of its own (a raster each), each the copies the
    # printer makes.
    pages=$(perl -0777 -ne 'print scalar(() = /\e\*r1A/g)' "$out")
    number=${id##*-}
    grep -q "^laser [^ ]* $number .* total $((copies * pages)) " "$work/log/page_log" ||
        fail "$name: no $pages page(s) of $copies copies logged for job $id"
    echo "ok: $name ($id)"
done

# Read back by dotview, the independent reader: what the last job of a case
# printed, so each is printed again here.
check_info() {  # check_info NAME EXTENDED-REGEX-PER-LINE...; the lines of the job just printed
    local name=$1 got
    shift
    [ -n "$dotview" ] || return 0
    got=$(info)
    if [ "$(printf '%s\n' "$got" | wc -l)" -ne $# ]; then
        fail "$name: dotview reads $(printf '%s\n' "$got" | wc -l) page(s), not $#: $got"
        return
    fi
    local i=0 line
    while IFS= read -r line; do
        i=$((i + 1))
        [[ $line =~ ${!i} ]] || fail "$name: page $i reads '$line', not /${!i}/"
    done <<<"$got"
    echo "ok: $name, as dotview reads it"
}
print_and_check() {  # print_and_check NAME IMAGE "LP-OPTIONS" REGEX...
    local name=$1 image=$2 options=$3 id
    shift 3
    # shellcheck disable=SC2086
    id=$(submit file "$work/$image" $options)
    if [ -z "$id" ] || ! wait_done "$id"; then
        fail "$name: job ${id:-?} did not complete"
        return
    fi
    check_info "$name" "$@"
}

# The sample as it looks, on Letter; the black box centred on the sheet to
# the dot: its dots' middle is the sheet's, 1275,1650 at 300 dpi.
print_and_check "sample, defaults" mono.pcx "" '^page=1 paper=letter orientation=portrait dpi=300 .* duplex=none$'
print_and_check "black box, defaults" black.pcx "" \
    '^page=1 paper=letter orientation=portrait dpi=300 size=2550x3300 .* off_sheet=0 copies=1 duplex=none$'
if [ -z "$dotview" ]; then
    :
elif [[ $(info) =~ \ ink=([0-9]+),([0-9]+),([0-9]+),([0-9]+)\  ]]; then
    mx=$((BASH_REMATCH[1] + BASH_REMATCH[3])) my=$((BASH_REMATCH[2] + BASH_REMATCH[4]))
    if [ $((mx - 2550)) -ge -2 ] && [ $((mx - 2550)) -le 2 ] && [ $((my - 3300)) -ge -2 ] && [ $((my - 3300)) -le 2 ]; then
        echo "ok: black box centred on Letter ($(info | grep -o 'ink=[^ ]*'))"
    else
        fail "black box not centred on Letter: $(info)"
    fi
else
    fail "black box: no ink read: $(info)"
fi
print_and_check "wide image turns" wide.pcx "" '^page=1 paper=letter orientation=landscape dpi=300 size=3300x2550 '
print_and_check "A4, fill" black.pcx "-o media=A4 -o print-scaling=fill" '^page=1 paper=a4 orientation=landscape '
print_and_check "DCX, three pages" three.dcx "" '^page=1 paper=letter .* copies=1 duplex=none$' \
    '^page=2 paper=letter .* copies=1 duplex=none$' '^page=3 paper=letter .* copies=1 duplex=none$'
print_and_check "two-sided, long edge" mono.pcx "-o sides=two-sided-long-edge" '^page=1 .* duplex=long-edge$'
grep -q $'\033&l1S' "$out" || fail "two-sided, long edge: no ESC&l1S in the job"
print_and_check "DCX, two copies uncollated" three.dcx "-n 2" '^page=1 .* copies=2 duplex=none$' \
    '^page=2 .* copies=2 duplex=none$' '^page=3 .* copies=2 duplex=none$'
grep -q $'\033&l2X' "$out" || fail "DCX, two copies uncollated: no ESC&l2X in the job"

# Collated copies of the DCX file: the document twice, six sheets of one
# copy each, with no copy count of the printer's: dotjob's three pages, a
# form feed, the three again.
for how in "-o collate=true" "-o multiple-document-handling=separate-documents-collated-copies"; do
    # shellcheck disable=SC2086
    id=$(submit file "$work/three.dcx" -n 2 $how)
    if [ -z "$id" ] || ! wait_done "$id"; then
        fail "collated ($how): job ${id:-?} did not complete"
        continue
    fi
    check_info "DCX, two copies collated ($how)" '^page=1 .* copies=1 ' '^page=2 .* copies=1 ' '^page=3 .* copies=1 ' \
        '^page=4 .* copies=1 ' '^page=5 .* copies=1 ' '^page=6 .* copies=1 '
    if ! cmp -s <(expected "$work/three.dcx" 1 "" -pletter -g -r300 -c |
        perl -0777 -pe 's/\A(\eE\e&l\d+A)(.*)(\eE)\z/$1$2\f$2$3/s or die') "$out"; then
        fail "collated ($how): job $id is not dotjob's pages twice"
    fi
    number=${id##*-}
    grep -q "^laser [^ ]* $number .* total 6 " "$work/log/page_log" || fail "collated ($how): no 6 sheets logged"
done
grep -q $'\033&l2X' "$out" && fail "collated copies: the printer was asked for copies too"

# The queue's defaults, set in its PPD, count when the job names none.
lpadmin -p laser -o Resolution=150dpi
id=$(submit file "$work/mono.pcx")
if [ -n "$id" ] && wait_done "$id" && cmp -s <(expected "$work/mono.pcx" 1 "" -pletter -g -r150 -c) "$out"; then
    echo "ok: queue default resolution ($id)"
else
    fail "queue default resolution: job ${id:-?} did not print at 150 dpi"
fi
lpadmin -p laser -o PageSize=A4 -o InputSlot=Tray1 -o Resolution=300dpi
id=$(submit file "$work/mono.pcx")
if [ -n "$id" ] && wait_done "$id" && cmp -s <(expected "$work/mono.pcx" 1 '\033&l1H' -pa4 -g -r300 -c) "$out"; then
    echo "ok: queue default paper and tray ($id)"
else
    fail "queue default paper and tray: job ${id:-?} did not print on A4 from tray 1"
fi
# The job's media counts before the queue's PageSize.
id=$(submit file "$work/mono.pcx" -o media=Legal)
if [ -n "$id" ] && wait_done "$id" && cmp -s <(expected "$work/mono.pcx" 1 '\033&l1H' -plegal -g -r300 -c) "$out"; then
    echo "ok: the job's media before the queue's paper ($id)"
else
    fail "the job's media before the queue's paper: job ${id:-?} did not print on Legal"
fi
lpadmin -p laser -o PageSize=Letter -o InputSlot=Auto

# A bad option value stops the job with the filter's message, the queue goes on.
stopped() {  # stopped NAME MESSAGE LP-ARGUMENT...
    local name=$1 message=$2 id number
    shift 2
    id=$(submit file "$@")
    number=${id##*-}
    # The scheduler may log the job's stop before the filter's last lines.
    logged() { grep -F "] [Job $number] $message" "$work/log/error_log" 2>/dev/null | grep -q '^E '; }
    until grep -q "\[Job $number\] Job stopped due to filter errors" "$work/log/error_log" 2>/dev/null && logged; do
        [ -n "$id" ] && [ $SECONDS -lt $deadline ] || break
        sleep 0.2
    done
    if ! logged; then
        fail "$name: no ERROR: line '$message' of job ${id:-?} in the log"
    elif ! lpstat -o laser | grep -q "^$id "; then
        fail "$name: job $id is not left stopped"
    else
        echo "ok: $name stops job $id"
    fi
    cancel "$id" 2>/dev/null
    cupsenable laser 2>/dev/null
}
stopped "damaged image" "Error reading PCX header" "$work/damaged.pcx"
stopped "bad print-scaling" "print-scaling may only be auto, auto-fit, fit, fill or none" "$work/mono.pcx" \
    -o print-scaling=shrink
stopped "bad tray" "InputSlot may only be Auto, Tray1, Tray2, Manual, ManualEnvelope or Envelope" "$work/mono.pcx" \
    -o InputSlot=Tray9

stop_cupsd

# --- cupsfilter: the installed .types and .convs, no scheduler
mkdir -p "$work/cupsfilter"
ln -s "$prefix/share/cups/mime/dotjob.types" "$prefix/share/cups/mime/dotjob.convs" "$work/cupsfilter/"
cat >"$work/cupsfilter/cups-files.conf" <<EOF
ServerRoot $work/cupsfilter
ServerBin $serverbin
EOF
# No PPD: the filter's own defaults, and the job's options.
for c in "mono.pcx|-o Resolution=600dpi|-pletter -g -r600 -c" "c16.pcx|-o Resolution=600dpi|-pletter -g -r600 -c" \
    "c256.pcx|-o Resolution=600dpi -o notone|-pletter -r600 -c" \
    "three.dcx|-o media=A4 -o print-scaling=fit|-pa4 -sfit -g -r300 -c"; do
    IFS='|' read -r image options switches <<<"$c"
    # shellcheck disable=SC2086
    if ! timeout 30 cupsfilter -c "$work/cupsfilter/cups-files.conf" -m application/vnd.hp-PCL -n 2 \
        $options "$work/$image" >"$work/cupsfilter.prn" 2>"$work/cupsfilter.err"; then
        fail "cupsfilter $image: $(tail -n 3 "$work/cupsfilter.err")"
    elif ! cmp -s <(expected "$work/$image" 2 "" $switches) "$work/cupsfilter.prn"; then
        fail "cupsfilter $image: other bytes than dotjob $switches as the filter frames it"
    else
        echo "ok: cupsfilter $image $options"
    fi
done

# The MIME rule by content alone (no .pcx name): manufacturer 0x0A, version
# 0, 2, 3, 4 or 5, encoding 0 or 1; or DCX's number, B1 68 DE 3A. "0a 35 01"
# has the character '5' as its version, which a rule written char(1,5)
# would take.
mime_ok=yes
probes=("0a 05 01 00 yes" "0a 00 00 00 yes" "0a 02 01 00 yes" "0a 03 00 00 yes" "0a 04 01 00 yes" "b1 68 de 3a yes"
    "0a 01 01 00 no" "0a 06 01 00 no" "0a 05 02 00 no" "0b 05 01 00 no" "0a 35 01 00 no" "b1 68 de 3b no"
    "3a de 68 b1 no")
for probe in "${probes[@]}"; do
    read -r b0 b1 b2 b3 typed <<<"$probe"
    { printf "\\x$b0\\x$b1\\x$b2\\x$b3"; head -c 124 /dev/zero; } >"$work/probe"
    chain=$(timeout 30 cupsfilter -c "$work/cupsfilter/cups-files.conf" -m application/vnd.hp-PCL --list-filters \
        "$work/probe" 2>/dev/null)
    if [ "$typed" = yes ] && [ "$chain" != pcxtopcl ]; then
        fail "a file that begins $b0 $b1 $b2 $b3 is not typed image/x-pcx"
        mime_ok=
    elif [ "$typed" = no ] && [ "$chain" = pcxtopcl ]; then
        fail "a file that begins $b0 $b1 $b2 $b3 is typed image/x-pcx"
        mime_ok=
    fi
done
[ -n "$mime_ok" ] && echo "ok: MIME typing of ${#probes[@]} headers"

[ $status -eq 0 ] && echo "scheduler and cupsfilter printed every job as dotjob does"
exit $status
