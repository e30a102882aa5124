# The spreads of records: for each, its rows' spread of the nanoseconds
# (the table's) and of the cycles (median over best), their median and how
# many are over 3%, the marked rows, and the clock's range.
#   python3 spreads.py A.json [B.json ...]
import json, statistics as st, sys
for f in sys.argv[1:]:
    d = json.load(open(f))
    rows = [r for r in d["rows"] if r["runs"] == 5 and r["best_cycles"] > 0]
    ns = [r["spread"] for r in rows]
    cy = [(r["median_cycles"] / r["best_cycles"] - 1) * 100 for r in rows]
    g = [x for r in rows for x in r["run_ghz"]]
    marked = sum(1 for r in rows if r["marks"])
    print(f"{f}: {len(rows)} rows, ns spread median {st.median(ns):.2f}% ({sum(x > 3 for x in ns)} over 3%), "
          f"cycles spread median {st.median(cy):.2f}% ({sum(x > 3 for x in cy)} over 3%), {marked} marked, "
          f"clock {min(g):.3f} to {max(g):.3f} GHz")
