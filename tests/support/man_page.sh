# Sourced by the install tests. check_man_page FILE NAME calls the caller's
# fail() for each way the manual page falls short: a warning from man or
# groff, or no NAME section when rendered.
check_man_page() {
    man_file=$1 man_name=$2
    warnings=$(MANROFFSEQ='' MANWIDTH=80 man --warnings -l "$man_file" 2>&1 >/dev/null) || fail "man -l $man_name failed"
    [ -z "$warnings" ] || fail "man warns on $man_name: $warnings"
    warnings=$(groff -man -ww -z "$man_file" 2>&1) || fail "groff failed on $man_name"
    [ -z "$warnings" ] || fail "groff warns on $man_name: $warnings"
    MANWIDTH=80 man -l "$man_file" 2>/dev/null | grep -q "^NAME" || fail "$man_name renders no NAME section"
}
