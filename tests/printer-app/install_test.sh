#!/bin/sh
# Installs the build into a scratch prefix laid out as /usr and checks what
# dotjob-app puts in its places: the program, its manual page (every
# sub-command and option named, no warning) and the systemd unit, whose
# ExecStart names the installed program on the loopback only.
# usage: install_test.sh CMAKE BUILD_DIR BINDIR MANDIR UNIT_DIR
set -eu
cmake=$1 build=$2 bindir=$3 mandir=$4 unitdir=$5
root=$(mktemp -d "${TMPDIR:-/tmp}/dotjob-app-install-XXXXXX")
trap 'rm -rf "$root"' EXIT
prefix=$root/usr
"$cmake" --install "$build" --prefix "$prefix" >/dev/null
status=0
fail() { echo "FAIL: $*"; status=1; }
. "$(dirname "$0")/../support/man_page.sh"

[ -x "$prefix/$bindir/dotjob-app" ] || fail "$bindir/dotjob-app not installed"
page=$prefix/$mandir/man1/dotjob-app.1
if [ -f "$page" ]; then
    check_man_page "$page" dotjob-app.1
    text=$(MANWIDTH=200 man -l "$page" 2>/dev/null | tr -s ' \n' '  ')
    for word in server add delete printers drivers options submit jobs cancel status shutdown default modify pause \
        resume devices autoadd -d -j -a -m -n -o -u -v --help --version listen-hostname server-port spool-directory \
        state-file log-file log-level log-max-size dotjob-tone dotjob-invert dotjob-compression dotjob-position; do
        case $text in *" $word"*) ;; *) fail "dotjob-app.1 does not name $word" ;; esac
    done
else
    fail "$mandir/man1/dotjob-app.1 not installed"
fi
unit=$prefix/$unitdir/dotjob-app.service
case $unitdir in /*) unit=$root$unitdir/dotjob-app.service ;; esac
if [ -f "$unit" ]; then
    grep -q "^ExecStart=$prefix/$bindir/dotjob-app server -o listen-hostname=localhost " "$unit" ||
        fail "the unit does not start $prefix/$bindir/dotjob-app on localhost: $(grep ^ExecStart "$unit")"
    grep -q '^DynamicUser=yes' "$unit" || fail "the unit runs as root"
    if command -v systemd-analyze >/dev/null 2>&1; then
        systemd-analyze verify "$unit" >/dev/null 2>&1 || echo "note: systemd-analyze verify: $(systemd-analyze verify "$unit" 2>&1 | head -3)"
    fi
else
    fail "$unitdir/dotjob-app.service not installed"
fi
[ $status -eq 0 ] && echo "dotjob-app installed: program, manual page, systemd unit"
exit $status
