#!/bin/bash
# pcxtopcl under a real scheduler: the build is installed into a scratch
# prefix, a private cupsd runs on its own socket and port with that prefix's
# filter, a queue with the installed PPD prints to a file: device, and each
# job's output must be the filter's framing around exactly what dotjob
# writes for the same settings. A damaged image must leave its job stopped
# with the filter's ERROR: line in the log. Then the same conversion through
# cupsfilter, with no scheduler.
#
# usage: scheduler_test.sh CMAKE BUILD_DIR DOTJOB SOURCE_DIR
# Exits 77 (skipped, with the reason) where it cannot run.
set -u
cmake=$1 build=$2 dotjob=$3 src=$4

export PATH=$PATH:/usr/sbin:/sbin
skip() { echo "skipped: $*"; exit 77; }
[ "$EUID" -eq 0 ] || skip "needs root: cupsd runs filters as user lp only when root starts it"
getent passwd lp >/dev/null || skip "no user lp to run the filters"
for tool in cupsd lpadmin lp lpstat cupsfilter ppmtopcx pgmramp pgmtoppm pnmdepth timeout; do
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

# --- fixtures from netpbm: 4 planes for 16 colours, 8 bits with a palette
cp "$src/samples/sample.pcx" "$work/mono.pcx"
pgmramp -lr 53 17 | pnmdepth 15 | pgmtoppm white | ppmtopcx >"$work/c16.pcx" 2>/dev/null
pgmramp -diagonal 71 29 | pgmtoppm '#ffc080' | ppmtopcx -8bit >"$work/c256.pcx" 2>/dev/null
head -c 100 "$work/c16.pcx" >"$work/damaged.pcx"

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

expected() {  # expected IMAGE COPIES DOTJOB-SWITCH... > bytes
    local image=$1 copies=$2
    shift 2
    printf '\033E'
    [ "$copies" -gt 1 ] && printf '\033&l%dX' "$copies"
    "$dotjob" "$image" "$work/expected.prn" "$@" >/dev/null || echo "dotjob failed on $image" >&2
    cat "$work/expected.prn"
    printf '\033E'
}

# name | image | how it reaches lp | copies | lp options | the same settings for dotjob
cases=(
    "mono, defaults|mono.pcx|file|1||-r300 -c"
    "mono, inverted, copies|mono.pcx|file|2|-o Invert|-r300 -i -c"
    "16 colours, options|c16.pcx|file|3|-o Resolution=600dpi -o x-origin=1 -o y-origin=0.5|-r600 -x1 -y0.5 -c"
    "256 colours, standard input|c256.pcx|stdin|1|-o resolution=150x150dpi -o noinvert|-r150 -c"
    "256 colours, boolean forms|c256.pcx|file|1|-o invert=true -o Resolution=75dpi -o no-such-option=1|-r75 -i -c"
    "mono, plain rows|mono.pcx|file|1|-o Compression=none|-r300"
    # The scheduler keeps the lowercase name (IPP's document compression):
    # the filter never sees it, as its man page and the PPD say.
    "mono, lowercase compression is the scheduler's|mono.pcx|file|1|-o compression=none|-r300 -c"
    "16 colours, delta rows|c16.pcx|file|1|-o Compression=3|-r300 -c3"
)
for c in "${cases[@]}"; do
    IFS='|' read -r name image how copies options switches <<<"$c"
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
    if ! cmp -s <(expected "$work/$image" "$copies" $switches) "$out"; then
        fail "$name: job $id printed other bytes than dotjob $switches with the framing"
        continue
    fi
    number=${id##*-}
    grep -q "^laser [^ ]* $number .* total $copies " "$work/log/page_log" ||
        fail "$name: no page of $copies copies logged for job $id"
    echo "ok: $name ($id)"
done

# The queue's default, set in its PPD, counts when the job names none.
lpadmin -p laser -o Resolution=150dpi
id=$(submit file "$work/mono.pcx")
if [ -n "$id" ] && wait_done "$id" && cmp -s <(expected "$work/mono.pcx" 1 -r150 -c) "$out"; then
    echo "ok: queue default resolution ($id)"
else
    fail "queue default resolution: job ${id:-?} did not print at 150 dpi"
fi

# A damaged image: the job stops with the filter's message, the queue goes on.
id=$(submit file "$work/damaged.pcx")
number=${id##*-}
until grep -q "\[Job $number\] Job stopped due to filter errors" "$work/log/error_log" 2>/dev/null; do
    [ -n "$id" ] && [ $SECONDS -lt $deadline ] || break
    sleep 0.2
done
if ! grep -q "^E .*\[Job $number\] Error reading PCX header$" "$work/log/error_log"; then
    fail "damaged image: no ERROR: line of job ${id:-?} in the log"
elif ! lpstat -o laser | grep -q "^$id "; then
    fail "damaged image: job $id is not left stopped"
else
    echo "ok: damaged image stops job $id"
fi

stop_cupsd

# --- cupsfilter: the installed .types and .convs, no scheduler
mkdir -p "$work/cupsfilter"
ln -s "$prefix/share/cups/mime/dotjob.types" "$prefix/share/cups/mime/dotjob.convs" "$work/cupsfilter/"
cat >"$work/cupsfilter/cups-files.conf" <<EOF
ServerRoot $work/cupsfilter
ServerBin $serverbin
EOF
for image in mono.pcx c16.pcx c256.pcx; do
    if ! timeout 30 cupsfilter -c "$work/cupsfilter/cups-files.conf" -m application/vnd.hp-PCL -n 2 \
        -o Resolution=600dpi "$work/$image" >"$work/cupsfilter.prn" 2>"$work/cupsfilter.err"; then
        fail "cupsfilter $image: $(tail -n 3 "$work/cupsfilter.err")"
    elif ! cmp -s <(expected "$work/$image" 2 -r600 -c) "$work/cupsfilter.prn"; then
        fail "cupsfilter $image: other bytes than dotjob -r600 -c with the framing"
    else
        echo "ok: cupsfilter $image"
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
