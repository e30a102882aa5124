#!/usr/bin/env bash
# The figures of opcost21 and matsweep alone and beside a busy loop on every
# core: RUNS runs of each, quiet and loaded interleaved, and the median of
# each row with the range of its runs. Usage: bench/load.sh BUILD_DIR [RUNS]   (default 3 runs)
set -euo pipefail
dir=${1:?usage: bench/load.sh BUILD_DIR [RUNS]}
runs=${2:-3}
out=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$out"' EXIT

busy() {  # one spinning shell per core, until killed
    for _ in $(seq "$(nproc)"); do (while :; do :; done) & done
}

for r in $(seq "$runs"); do
    for mode in quiet loaded; do
        [ "$mode" = loaded ] && busy
        "$dir/opcost21" > "$out/$mode.$r.op"
        "$dir/matsweep" > "$out/$mode.$r.ms"
        [ "$mode" = loaded ] && { kill $(jobs -p); wait 2>/dev/null || true; }
    done
done

# The median of a row's figures in every run of a mode, and their range.
median() {  # mode label
    for f in "$out"/$1.*.op "$out"/$1.*.ms; do cat "$f"; done |
        awk -v want="$2" '
            /nanoseconds$/ && !/per element/ { l = substr($0, 1, 15); sub(/ +$/, "", l); if (l == want) print $(NF-1) }
            /^t_r: .* per element/ { if (want == "matsweep t_r") print $2 }
            /^t_c: .* per element/ { if (want == "matsweep t_c") print $2 }' |
        sort -g | awk '{ v[NR] = $1 } END { printf "%.3g (%.3g to %.3g)", v[int((NR + 1) / 2)], v[1], v[NR] }'
}

printf '| row | quiet, ns: median (range) | loaded, ns: median (range) | change of the medians |\n|---|---|---|---|\n'
labels=$(awk '/nanoseconds$/ { l = substr($0, 1, 15); sub(/ +$/, "", l); print l }' "$out/quiet.1.op")
while IFS= read -r label; do
    q=$(median quiet "$label"); l=$(median loaded "$label")
    awk -v lab="$label" -v q="$q" -v l="$l" \
        'BEGIN { split(q, qm, " "); split(l, lm, " ")
                 printf "| %s | %s | %s | %+.0f%% |\n", lab, q, l, (lm[1] / qm[1] - 1) * 100 }'
done <<< "$labels"$'\n'"matsweep t_r"$'\n'"matsweep t_c"
