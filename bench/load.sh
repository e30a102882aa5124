#!/usr/bin/env bash
# opcost21 idle and beside a busy loop on every other core: RUNS runs of
# each, idle and loaded interleaved. For each row: the median of the idle
# runs and the largest ratio of an idle run to it, the median of the loaded
# runs and the largest ratio of a loaded run to the idle median.
# Usage: bench/load.sh BUILD_DIR [RUNS]   (default 10 runs of each)
set -euo pipefail
dir=${1:?usage: bench/load.sh BUILD_DIR [RUNS]}
runs=${2:-10}
out=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$out"' EXIT

busy() {  # one spinning shell on each core but one, until killed
    for _ in $(seq $(($(nproc) - 1))); do (while :; do :; done) & done
}

for r in $(seq "$runs"); do
    for mode in idle loaded; do
        [ "$mode" = loaded ] && busy
        "$dir/opcost21" > "$out/$mode.$r"
        [ "$mode" = loaded ] && { kill $(jobs -p); wait 2>/dev/null || true; }
    done
done

# One row's figures in every run of a mode, one per line.
figures() {  # mode label
    for f in "$out"/$1.*; do
        awk -v want="$2" '/nanoseconds$/ { l = substr($0, 1, 15); sub(/ +$/, "", l); if (l == want) print $(NF-1) }' "$f"
    done
}
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
largest() { sort -g | tail -1; }

printf '| row | idle median, ns | largest idle / idle median | loaded median, ns | largest loaded / idle median |\n|---|---|---|---|---|\n'
awk '/nanoseconds$/ { l = substr($0, 1, 15); sub(/ +$/, "", l); print l }' "$out/idle.1" |
while IFS= read -r label; do
    im=$(figures idle "$label" | median); ix=$(figures idle "$label" | largest)
    lm=$(figures loaded "$label" | median); lx=$(figures loaded "$label" | largest)
    awk -v lab="$label" -v im="$im" -v ix="$ix" -v lm="$lm" -v lx="$lx" \
        'BEGIN { printf "| %s | %.3g | %.2f | %.3g | %.2f |\n", lab, im, ix / im, lm, lx / im }'
done
