#!/bin/sh
# A whole opbench run of the release build on cpu12, the load average and
# the time around it. From the worktree's top:
#   sh measurements/2027-01-03-h33-time/full.sh
# (D=DIR puts the files in DIR instead)
d=${D:-measurements/2027-01-03-h33-time}
{
  echo "commit $(git rev-parse --short HEAD)"
  echo "start $(date -u '+%Y-%m-%d %H:%M:%S UTC')  loadavg $(cat /proc/loadavg)"
  echo "on cpu12 before: $(ps -eo psr,pcpu,comm --no-headers | awk '$1==12 && $2>5 {print $3" "$2"%"}' | tr "\n" " ")"
} > $d/full-load.txt
start=$(date +%s)
taskset -c 12 build/release/opbench --json $d/full.json > $d/full.txt 2> $d/full-stderr.txt
rc=$?
end=$(date +%s)
{
  echo "end $(date -u '+%Y-%m-%d %H:%M:%S UTC')  loadavg $(cat /proc/loadavg)"
  echo "exit $rc, $((end - start)) s"
} >> $d/full-load.txt
