# Copyright (c) 2026 the ZARVO developers
# SPDX-License-Identifier: ISC
#
# Sourced by the Windows test scripts: a Wine set up for running console
# programs headless, in a prefix of its own under a scratch directory.
#
#   wine_start DIR   makes the prefix DIR/prefix (first start takes a
#                    while) and keeps its wineserver running
#   wine_stop        ends that wineserver and what runs under it
#
# Nothing is shown: no display is used, Wine's debug output is off, and
# the .NET and HTML engines are not offered for installation.

wine_start() {
    export WINEPREFIX=$1/prefix
    export WINEDEBUG=-all
    export WINEDLLOVERRIDES="mscoree,mshtml="
    unset DISPLAY WAYLAND_DISPLAY
    command -v wine >/dev/null || {
        echo "wine not found: install the Debian packages wine and wine64"
        return 1
    }
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        wineboot -i >"$1/wineboot.log" 2>&1 || {
            echo "wineboot failed:"; cat "$1/wineboot.log"; return 1; }
        wineserver -w
    fi
    # One server for the whole run: each program then starts at once.
    wineserver -p
}

wine_stop() {
    [ -n "${WINEPREFIX:-}" ] && wineserver -k 2>/dev/null
    return 0
}
