#!/bin/sh
# Runs a test program as another user (nobody), from root, with a clean
# environment of its own: the server, its spool and state and its socket are
# then those of an ordinary user. 77 (skipped) when not root.
# usage: as_user.sh USER PROGRAM [ARGS...]
set -eu
user=$1
shift
[ "$(id -u)" -eq 0 ] || { echo "skipped: only root can run the test as $user"; exit 77; }
id "$user" >/dev/null 2>&1 || { echo "skipped: no user $user"; exit 77; }
command -v setpriv >/dev/null || { echo "skipped: setpriv is not installed"; exit 77; }
group=$(id -gn "$user")
exec setpriv --reuid="$user" --regid="$group" --clear-groups --reset-env \
    env HOME=/tmp TMPDIR=/tmp PATH=/usr/local/bin:/usr/bin:/bin "$@"
