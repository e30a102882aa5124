#!/bin/sh
# Two whole opbench runs of the release build, with the load average and
# the time around each: `idle` with nothing else running, `busy` with a
# spinning loop pinned to every logical processor but the last, where
# opbench's own thread then runs (its worker threads go where their rows
# pin them, beside the loops). Then the two records compared and charted.
# From the worktree's top:
#   sh measurements/2027-01-03-h33-final/runs.sh
d=measurements/2027-01-03-h33-final
last=$(($(nproc) - 1))
run() {  # name
    {
        echo "commit $(git rev-parse --short HEAD)"
        echo "start $(date -u '+%Y-%m-%d %H:%M:%S UTC')  loadavg $(cat /proc/loadavg)"
        echo "busy processes: $(ps -eo pcpu,comm --no-headers | awk '$1 > 5 {print $2" "$1"%"}' | tr "\n" " ")"
    } > $d/$1-load.txt
    start=$(date +%s)
    build/release/opbench --json $d/$1.json > $d/$1.txt 2> $d/$1-stderr.txt
    rc=$?
    end=$(date +%s)
    {
        echo "end $(date -u '+%Y-%m-%d %H:%M:%S UTC')  loadavg $(cat /proc/loadavg)"
        echo "exit $rc, $((end - start)) s"
    } >> $d/$1-load.txt
}
run idle
# the yardsticks of the many-thread read and of the core-to-core
# hand-off, on the same idle machine straight after
y=/tmp/h33-yardsticks
mkdir -p $y
g++ -O2 -Wall -pthread -o $y/bandwidth measurements/2027-01-03-h31-bandwidth/yardstick.cpp
g++ -O2 -std=c++20 -pthread -o $y/pingpong measurements/2027-01-03-h31-cores/pingpong.cpp
all=$(seq -s ' ' 0 $last)
for round in 1 2 3; do $y/bandwidth threads $all; done > $d/yardstick-threads.txt 2>&1
$y/pingpong > $d/pingpong.txt 2>&1
echo "yardsticks end $(date -u '+%Y-%m-%d %H:%M:%S UTC')  loadavg $(cat /proc/loadavg)" >> $d/idle-load.txt
spinners=""
for cpu in $(seq 0 $((last - 1))); do
    taskset -c $cpu sh -c 'while :; do :; done' &
    spinners="$spinners $!"
done
trap 'kill $spinners 2>/dev/null' EXIT INT TERM
sleep 5
run busy
kill $spinners
wait 2>/dev/null
build/release/opbench --compare $d/idle.json $d/busy.json > $d/compare.txt 2>&1
build/release/opbench --chart $d/compare.svg $d/idle.json $d/busy.json > $d/chart.txt 2>&1
