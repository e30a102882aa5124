#!/bin/sh
# A whole run of opbench with every block, from the worktree's top:
# sh measurements/2027-01-03-h31-atomics/full.sh
dir=measurements/2027-01-03-h31-atomics
{
  echo "# commit $(git rev-parse --short HEAD), build/release, the machine shared with other helpers' builds, tests and runs"
  echo "# before: /proc/loadavg $(cat /proc/loadavg), $(date -u +%H:%M:%S) UTC"
  echo "# /usr/bin/time -f '%e s wall, %U s user' taskset -c 0-12 build/release/opbench --json $dir/full.json"
  /usr/bin/time -f '%e s wall, %U s user' taskset -c 0-12 build/release/opbench --json $dir/full.json 2>&1
  echo "# after: /proc/loadavg $(cat /proc/loadavg), $(date -u +%H:%M:%S) UTC"
} > $dir/full.txt 2>&1
