#!/bin/sh
# wine_run.sh WINESERVER WINE PROGRAM [ARGUMENT...]
#
# Runs a Windows program under wine in the prefix WINEPREFIX. When wine's
# server for the prefix is not running, the first program starts it and the
# prefix's own processes (services.exe, explorer.exe and the like), and
# these keep that program's standard output and error open until they all
# exit, a few seconds after the last program: whoever reads them (ctest, a
# build step) waits all that while, and a test that ran for a second is
# held until the end of the whole run. So the server is started here and
# the prefix's processes with it, by a program of nothing, all with their
# output elsewhere, one caller at a time (the lock); then the program runs.
server=$1 wine=$2
shift 2
if command -v flock >/dev/null 2>&1; then
    exec 9>"$WINEPREFIX/.wine_run.lock" && flock 9
fi
# 0: a new server (-p3: it exits 3 seconds after the last program, as
# wine's own would); 2: one is running already
if "$server" -p3 </dev/null >/dev/null 2>&1 9>&-; then
    "$wine" cmd /c exit </dev/null >/dev/null 2>&1 9>&-
fi
exec 9>&-
exec "$wine" "$@"
