#!/bin/sh
# The system block alone on cpu12 after the handoff rows' counters were
# fixed, the load average and the time around it. From the worktree's top:
#   sh measurements/2027-01-03-h31-integrate/system.sh
d=measurements/2027-01-03-h31-integrate
{
  echo "commit $(git rev-parse --short HEAD) and the working tree's bench/system.cpp"
  echo "start $(date -u '+%Y-%m-%d %H:%M:%S UTC')  loadavg $(cat /proc/loadavg)"
} > $d/system-load.txt
start=$(date +%s)
taskset -c 12 build/release/opbench --only system > $d/system.txt 2> $d/system-stderr.txt
rc=$?
end=$(date +%s)
{
  echo "end $(date -u '+%Y-%m-%d %H:%M:%S UTC')  loadavg $(cat /proc/loadavg)"
  echo "exit $rc, $((end - start)) s"
} >> $d/system-load.txt
