#!/bin/sh
# A whole opbench run of the release build at the final code, with the
# load average and the time around it, nothing else running. From the
# worktree's top:
#   sh measurements/2027-01-03-h33-final/final.sh
d=measurements/2027-01-03-h33-final
{
    echo "commit $(git rev-parse --short HEAD)"
    echo "start $(date -u '+%Y-%m-%d %H:%M:%S UTC')  loadavg $(cat /proc/loadavg)"
    echo "busy processes: $(ps -eo pcpu,comm --no-headers | awk '$1 > 5 {print $2" "$1"%"}' | tr "\n" " ")"
} > $d/final-load.txt
start=$(date +%s)
build/release/opbench --json $d/final.json > $d/final.txt 2> $d/final-stderr.txt
rc=$?
end=$(date +%s)
{
    echo "end $(date -u '+%Y-%m-%d %H:%M:%S UTC')  loadavg $(cat /proc/loadavg)"
    echo "exit $rc, $((end - start)) s"
} >> $d/final-load.txt
