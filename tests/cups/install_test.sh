#!/bin/sh
# Installs the build into a scratch prefix laid out as /usr, then checks the
# filter's files: the filter itself where CUPS runs filters and with the mode
# CUPS asks for, the MIME files, the PPD that cupstestppd accepts, and the
# manual page, which must render with no warning.
# usage: install_test.sh CMAKE BUILD_DIR DATADIR MANDIR
set -eu
cmake=$1 build=$2 datadir=$3 mandir=$4
export PATH=$PATH:/usr/sbin:/sbin
command -v cupstestppd >/dev/null || { echo "skipped: cupstestppd is not installed (bash .ci/deps installs it)"; exit 77; }

root=$(mktemp -d "${TMPDIR:-/tmp}/pcxtopcl-install-XXXXXX")
trap 'rm -rf "$root"' EXIT
prefix=$root/usr
"$cmake" --install "$build" --prefix "$prefix" >/dev/null

status=0
fail() { echo "FAIL: $*"; status=1; }
. "$(dirname "$0")/../support/man_page.sh"

filter=$prefix/lib/cups/filter/pcxtopcl
[ -x "$filter" ] || fail "lib/cups/filter/pcxtopcl not installed"
[ "$(stat -c %a "$filter")" = 755 ] || fail "lib/cups/filter/pcxtopcl has mode $(stat -c %a "$filter"), not 755"
for f in cups/mime/dotjob.types cups/mime/dotjob.convs ppd/dotjob/dotjob-pcl.ppd; do
    [ -f "$prefix/$datadir/$f" ] || fail "$datadir/$f not installed"
done

# With the prefix as root, cupstestppd finds the filter the PPD names.
ppd=$prefix/$datadir/ppd/dotjob/dotjob-pcl.ppd
report=$(cupstestppd -R "$root" "$ppd" 2>&1) || fail "cupstestppd refuses the PPD: $report"
case $report in *WARN*) fail "cupstestppd warns: $report" ;; esac

page=$prefix/$mandir/man8/pcxtopcl.8
if [ -f "$page" ]; then
    check_man_page "$page" pcxtopcl.8
    # What users read of the compression: mode 2 is PackBits (mode 1 is
    # PCL's run-length), and the option reaches the filter only as
    # Compression, since the scheduler keeps the lowercase name.
    text=$(MANWIDTH=200 man -l "$page" 2>/dev/null | tr -s ' \n' '  ')
    case $text in *"mode 2 (TIFF PackBits)"*) ;; *) fail "pcxtopcl.8 does not call mode 2 PackBits" ;; esac
    case $text in *[Rr]un[-\ ]length*) fail "pcxtopcl.8 calls a mode run length" ;; esac
    case $text in *"written Compression with a capital C"*) ;;
        *) fail "pcxtopcl.8 does not say the option is Compression with a capital C" ;; esac
    case $text in *"may be written in any case"*) fail "pcxtopcl.8 says every name may be written in any case" ;; esac
else
    fail "$mandir/man8/pcxtopcl.8 not installed"
fi
grep -q '^\*Compression 2/PackBits (Mode 2): ""$' "$ppd" || fail "the PPD does not call mode 2 PackBits"
grep -qi 'run-length' "$ppd" && fail "the PPD calls a mode run-length"
grep -q '^\*OpenUI \*Compression/.*capital C.*: PickOne$' "$ppd" || fail "the PPD's option text does not say capital C"

# The component "cups" alone: the five CUPS files and no program.
only=$root/only-cups
"$cmake" --install "$build" --prefix "$only" --component cups >/dev/null
got=$(cd "$only" && find . -type f | LC_ALL=C sort | tr '\n' ' ')
want=$(printf './%s\n' lib/cups/filter/pcxtopcl "$datadir/cups/mime/dotjob.types" "$datadir/cups/mime/dotjob.convs" \
    "$datadir/ppd/dotjob/dotjob-pcl.ppd" "$mandir/man8/pcxtopcl.8" | LC_ALL=C sort | tr '\n' ' ')
[ "$got" = "$want" ] || fail "--component cups installs: $got"

[ $status -eq 0 ] && echo "installed the filter, its MIME files, the PPD and the manual page"
exit $status
