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
# About one start in several thousand, with many programs starting at once
# on two processors, wine gives up before the program runs: status 1, not a
# byte on either output, in a fraction of the time wine takes to start one.
# Every program run here prints something (a test program its list or its
# results, the programs their title), so a failure that printed nothing is
# wine's own and the program is started again, at most twice more. Output is
# kept in files until then, so that nothing is printed twice.
tmp=$(mktemp -d "${TMPDIR:-/tmp}/wine_run.XXXXXX") || exec "$wine" "$@"
trap 'rm -rf "$tmp"' EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
for try in 1 2 3; do
    "$wine" "$@" >"$tmp/out" 2>"$tmp/err"
    status=$?
    if [ "$status" -eq 0 ] || [ -s "$tmp/out" ] || [ -s "$tmp/err" ]; then
        break
    fi
    [ "$try" -lt 3 ] && echo "wine_run.sh: wine printed nothing and gave status $status; starting it again" >>"$tmp/note"
done
cat "$tmp/out"
[ -s "$tmp/note" ] && cat "$tmp/note" >&2
cat "$tmp/err" >&2
exit "$status"
