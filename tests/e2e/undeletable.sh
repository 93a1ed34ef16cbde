# Copyright (c) 2026 the ZARVO developers
# SPDX-License-Identifier: ISC
#
# Makes a file that ZARVO cannot delete, for cases that show a failed
# delete; sourced by a case's setup.  Permissions do not stop root, so:
# the file is made immutable (chattr +i) where the file system and the
# capabilities allow it; otherwise ZARVO is run under strace, which fails
# every unlink of that one path with EPERM; otherwise the case is skipped.
#
#   undeletable PATH      (relative to the scratch root)

# The strace command, one word a line, that fails each unlink of $1:
# by its path, and by its name alone, as ZARVO removes an entry relative
# to its directory (zarvo runs in ROOT, which holds no file of that name).
_undeletable_tracer() {
    printf '%s\n' strace -f -qq -o /dev/null -P "$1" -P "${1##*/}" \
        -e trace=unlink,unlinkat -e inject=unlink,unlinkat:error=EPERM
}

undeletable() {
    local path=$ROOT/$1 probe=$ROOT/.undeletable-probe
    if chattr +i "$path" 2>/dev/null; then
        rm -f "$path" 2>/dev/null
        [ -e "$path" ] && return 0
        echo "rm removed a file marked immutable"
        exit 77
    fi
    local try
    mapfile -t try < <(_undeletable_tracer "$probe")
    # It works when it keeps the probe and lets rm delete another file.
    touch "$probe" "$probe.other"
    if command -v strace >/dev/null &&
        ! "${try[@]}" rm -f "$probe" "$probe.other" 2>/dev/null &&
        [ -e "$probe" ] && [ ! -e "$probe.other" ]; then
        rm -f "$probe"
        # LeakSanitizer does not run under ptrace.
        { echo env; echo ASAN_OPTIONS=detect_leaks=0
          _undeletable_tracer "$path"; } >"$WRAP"
        return 0
    fi
    rm -f "$probe" "$probe.other"
    echo "neither chattr +i nor strace fault injection works here"
    exit 77
}
