#!/bin/sh
# Installs the build into a scratch prefix, then checks that both programs
# and both manual pages are there and that the pages render with no warning.
# usage: install_test.sh CMAKE BUILD_DIR BINDIR MANDIR
set -eu
cmake=$1 build=$2 bindir=$3 mandir=$4

prefix=$(mktemp -d "${TMPDIR:-/tmp}/dotview-install-XXXXXX")
trap 'rm -rf "$prefix"' EXIT
"$cmake" --install "$build" --prefix "$prefix" >/dev/null

status=0
fail() { echo "FAIL: $*"; status=1; }
. "$(dirname "$0")/../support/man_page.sh"

for program in dotjob dotview; do
    [ -x "$prefix/$bindir/$program" ] || fail "$bindir/$program not installed"
    page=$prefix/$mandir/man1/$program.1
    if [ ! -f "$page" ]; then
        fail "$mandir/man1/$program.1 not installed"
        continue
    fi
    check_man_page "$page" "$program.1"
done

"$prefix/$bindir/dotview" --help | grep -q '^usage: dotview' || fail "installed dotview does not run"
[ $status -eq 0 ] && echo "installed dotjob, dotview and both manual pages"
exit $status
