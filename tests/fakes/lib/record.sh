# shellcheck shell=bash
# Sourced by the fake programs in ../bin: appends one line to $VEXL_FAKE_LOG
# (when set) holding the program's name and its arguments, each quoted with
# printf %q, separated by single spaces.
fake_record() {
    [ -n "${VEXL_FAKE_LOG:-}" ] || return 0
    local line name
    name=$(basename "$0")
    line=$name
    local a
    for a in "$@"; do
        line+=" $(printf '%q' "$a")"
    done
    printf '%s\n' "$line" >>"$VEXL_FAKE_LOG"
}
