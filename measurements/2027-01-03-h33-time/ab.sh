#!/bin/sh
# The division block (its rows and their latency and throughput rows) of
# the build before (d1f7d2b, built from `git archive d1f7d2b` in OLD with
# the release preset) and of this one, taken in turns on cpu12, so that
# both see the same machine. From the worktree's top:
#   OLD=/tmp/h33-old sh measurements/2027-01-03-h33-time/ab.sh
d=measurements/2027-01-03-h33-time
: > $d/ab-load.txt
for k in 1 2; do
  for which in old new; do
    if [ $which = old ]; then bin=$OLD/build/release/opbench; else bin=build/release/opbench; fi
    echo "$which $k start $(date -u '+%H:%M:%S')  loadavg $(cat /proc/loadavg)" >> $d/ab-load.txt
    start=$(date +%s)
    taskset -c 12 $bin --only division --json $d/ab-$which-$k.json > $d/ab-$which-$k.txt 2> $d/ab-$which-$k-stderr.txt
    rc=$?
    echo "$which $k end $(date -u '+%H:%M:%S')  loadavg $(cat /proc/loadavg)  exit $rc, $(( $(date +%s) - start )) s" >> $d/ab-load.txt
  done
done
