# The runs' seconds of each block of full.txt, from full.json: the five
# kept runs of every row plus its redone runs (each counted at its row's
# median run), summed by the block its label is printed under. Of
# full.txt and full.json, or of NAME.txt and NAME.json: python3 blocks.py NAME
import json, re, sys

name = sys.argv[1] if len(sys.argv) > 1 else "full"
d = json.load(open(name + ".json"))
block, of = None, {}
heads = ("opcost21 row", "matsweep", "division", "branch", "chase", "atomic", "system", "read", "write",
         "copy", "core to core")
for line in open(name + ".txt"):
    m = re.match(r"^(\S.*?)\s{2,}(ns/|GB/s)", line)
    if m and m.group(1) in heads:
        block = m.group(1)
        continue
    if block and line.strip():
        # the longest of the record's labels the line starts with, then a blank
        found = [r["label"] for r in d["rows"] if line.startswith(r["label"] + " ")]
        if found:
            of.setdefault(max(found, key=len), block)
sums, rows = {}, {}
for r in d["rows"]:
    b = of.get(r["label"], "latency and throughput" if r["label"].endswith(("latency", "throughput")) else "?")
    runs = sorted(r["run_seconds"])
    t = sum(runs) + r.get("redone", 0) * (runs[len(runs) // 2] if runs else 0)
    sums[b] = sums.get(b, 0) + t
    rows[b] = rows.get(b, 0) + 1
total = sum(sums.values())
for b, t in sorted(sums.items(), key=lambda x: -x[1]):
    print(f"{b:24s} {rows[b]:4d} rows {t:7.1f} s")
print(f"{'all runs':24s} {sum(rows.values()):4d} rows {total:7.1f} s")
