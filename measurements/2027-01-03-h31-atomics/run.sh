#!/bin/sh
# The measured runs of this folder, from the worktree's top: sh measurements/2027-01-03-h31-atomics/run.sh NAME
# opbench's atomic block on cpu12, its contended block on cpu0-12, the
# yardstick on the same processors; the load before and after each.
set -u
dir=measurements/2027-01-03-h31-atomics
name=$1
load() { echo "# $1: /proc/loadavg $(cat /proc/loadavg), $(date -u +%H:%M:%S) UTC"; }
{
  echo "# commit $(git rev-parse --short HEAD), build/release (CMake's release preset), g++ 12.2.0"
  echo "# the machine is shared: other helpers build and test on cpu0-11 meanwhile"
  load before
  echo "# taskset -c 12 build/release/opbench --only atomic --json $dir/$name-atomic.json"
  taskset -c 12 build/release/opbench --only atomic --json $dir/$name-atomic.json 2>&1
  load after
  echo "# taskset -c 0-12 build/release/opbench --only contended --json $dir/$name-contended.json"
  taskset -c 0-12 build/release/opbench --only contended --json $dir/$name-contended.json 2>&1
  load after
  echo "# taskset -c 12 ./yardstick 12 0"
  taskset -c 12 /tmp/h31a_yardstick 12 0 2>&1 | sed -n 1,5p
  load after
  echo "# taskset -c 0-12 ./yardstick 0 1 2 3 4 5 6 7 8 9 10 11 12"
  taskset -c 0-12 /tmp/h31a_yardstick 0 1 2 3 4 5 6 7 8 9 10 11 12 2>&1 | sed -n 6,20p
  load after
} > $dir/$name.txt
