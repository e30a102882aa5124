#!/usr/bin/env python3
# opbench's core-to-core matrix (a record's core_matrix) beside the
# yardstick's pairs (pingpong.txt): each pair's one-way best in both, their
# ratio, and the medians of all pairs and of the pairs in each band of the
# yardstick's figures.
#   python3 beside.py opbench.json pingpong.txt > beside.txt
import json, statistics, sys

record = json.load(open(sys.argv[1]))["core_matrix"]
cpus = record["processors"]
best = record["one_way_best_ns"]
place = {c: k for k, c in enumerate(cpus)}
rows = []
for line in open(sys.argv[2]):
    if line.startswith("#") or not line.strip():
        continue
    a, b, cas, store = line.split()
    a, b = int(a), int(b)
    if a in place and b in place and best[place[a]][place[b]] is not None:
        rows.append((a, b, best[place[a]][place[b]], float(cas), float(store)))
print("pair    opbench  yardstick cas  yardstick store  opbench/cas")
for a, b, o, c, s in rows:
    print(f"{a:2d}-{b:<2d} {o:9.1f} {c:14.1f} {s:16.1f} {o / c:12.3f}")
def summary(name, sel):
    if not sel:
        return
    print(f"{name:28s} {len(sel):3d} pairs: opbench {statistics.median(r[2] for r in sel):7.1f}  "
          f"cas {statistics.median(r[3] for r in sel):7.1f}  store {statistics.median(r[4] for r in sel):7.1f}  "
          f"opbench/cas {statistics.median(r[2] / r[3] for r in sel):.3f}")
print()
summary("all pairs", rows)
for lo, hi, name in [(0, 80, "yardstick cas under 80 ns"), (80, 300, "yardstick cas 80 to 300 ns"),
                     (300, 1e9, "yardstick cas 300 ns and over")]:
    summary(name, [r for r in rows if lo <= r[3] < hi])
