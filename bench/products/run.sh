#!/usr/bin/env bash
# Times showing a product with many orders, and a refresh of the same orders, with products_bench
# built from this tree and from a base commit, side by side: the two take turns within each round
# (which of them starts alternates from round to round), pinned to the same two cores where
# taskset is installed, so a change of the machine's speed reaches both alike. Each round gives
# each program's own median of RUNS samples; the ratio this tree / base is taken round by round,
# and the results give the median of the rounds' ratios with the middle half and the smallest
# and largest of them. Writes the table into bench/RESULTS.md (the section SECTION) and prints it.
#
#   bench/products/run.sh                      # f3c6eb4 against this tree, 24 rounds
#   ROUNDS=24 RUNS=7 PRODUCTS=500 ORDERS="20000" BASE=f3c6eb4 CPUS=6,7 bench/products/run.sh
#   BASE_BIN=path/to/products_bench bench/products/run.sh   # a base program built already
#
# Without BASE_BIN the base program is built in a throwaway worktree of BASE (RelWithDebInfo, as
# this tree's build), which is removed at the end. By hand, the same two programs:
#   git worktree add --detach /tmp/base f3c6eb4
#   cmake -S /tmp/base -B /tmp/base/build -G Ninja && cmake --build /tmp/base/build --target products_bench
#   cmake -S . -B build -G Ninja && cmake --build build --target products_bench
#   for round in 1 2 3; do for bin in /tmp/base/build build; do
#     QT_QPA_PLATFORM=offscreen taskset -c 6,7 $bin/bench/products/products_bench 500 20000 7
#   done; done
#   git worktree remove --force /tmp/base
# and read the "show a product with 20000 orders" row of each run.
set -euo pipefail
cd "$(dirname "$0")/../.."

build=${BUILD_DIR:-build}
rounds=${ROUNDS:-24}
runs=${RUNS:-7}
orders=${ORDERS:-20000}
products=${PRODUCTS:-500}
base=${BASE:-f3c6eb4}
section=${SECTION:-products-side-by-side}

cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" -j "${JOBS:-3}" --target products_bench
after="$build/bench/products/products_bench"
work=$(mktemp -d)
out=$(mktemp)
cleanup() {
  if [[ -d "$work/tree" ]]; then git worktree remove --force "$work/tree" >/dev/null 2>&1 || true; fi
  rm -rf "$work" "$out"
}
trap cleanup EXIT
before=${BASE_BIN:-}
if [[ -z "$before" ]]; then
  git worktree add --detach "$work/tree" "$base" >/dev/null
  cmake -S "$work/tree" -B "$work/tree/build" -G Ninja >/dev/null
  cmake --build "$work/tree/build" -j "${JOBS:-3}" --target products_bench
  before="$work/tree/build/bench/products/products_bench"
fi

pin=()
if command -v taskset >/dev/null && (( $(nproc) >= 2 )); then
  last=$(( $(nproc) - 1 ))
  pin=(taskset -c "${CPUS:-$(( last - 1 )),$last}")
fi
load() { uptime | sed 's/.*load average: //'; }
# The median of "show a product" and of "refresh" from one run of the bench.
measure() {
  QT_QPA_PLATFORM=offscreen "${pin[@]}" "$1" "$products" "$2" "$runs" 2>/dev/null |
    awk -F'|' '/show a product/ { show = $3 } /refresh of the same/ { refresh = $3 }
               END { gsub(/ /, "", show); gsub(/ /, "", refresh); print show, refresh }'
}
# Of numbers on standard input, one a line: the median, the quartiles, the smallest and largest.
spread() {
  sort -g | awk '{ v[NR] = $1 }
    function at(q,   p, i) { p = 1 + (NR - 1) * q; i = int(p); return v[i] + (p - i) * (v[i + 1 < NR ? i + 1 : NR] - v[i]) }
    END { printf "%s %s %s %s %s\n", at(0.5), at(0.25), at(0.75), v[1], v[NR] }'
}

start_load=$(load)
started=$(date -u +%Y-%m-%d)
declare -A times
for round in $(seq "$rounds"); do
  for n in $orders; do
    order=(before after)
    (( round % 2 == 0 )) && order=(after before)
    for which in "${order[@]}"; do
      bin=$before
      [[ $which == after ]] && bin=$after
      read -r show refresh < <(measure "$bin" "$n")
      times[$which-show-$n]+="$show "
      times[$which-refresh-$n]+="$refresh "
    done
  done
done
end_load=$(load)

{
  echo "<!-- $section:begin -->"
  echo "## Products screen: a product with many orders, $base and this tree side by side"
  echo
  echo "Generated with \`bench/products/run.sh\` on $started ($(nproc) cores, shared): \`products_bench $products <orders> $runs\`"
  echo "(offscreen, RelWithDebInfo) built from commit $base and from this tree, the two taking turns in"
  echo "each of ${rounds} rounds (which starts alternates), pinned to the same two cores${pin:+ (\`${pin[*]}\`)}. A"
  echo "run gives the median of its ${runs} samples; the table gives the median of the rounds (ms) and"
  echo "the ratio this tree / $base taken round by round: its median, the middle half of the rounds"
  echo "and the smallest and largest. Load averages (\`uptime\`) $start_load at the start and"
  echo "$end_load at the end."
  echo
  echo "| measure | $base | this tree | this tree / $base | middle half | smallest–largest |"
  echo "|---|---:|---:|---:|---|---|"
  for n in $orders; do
    for kind in show refresh; do
      if [[ $kind == show ]]; then label="show a product with $n orders"; else label="refresh of the same $n orders"; fi
      read -r b _ < <(tr ' ' '\n' <<<"${times[before-$kind-$n]}" | sed '/^$/d' | spread)
      read -r a _ < <(tr ' ' '\n' <<<"${times[after-$kind-$n]}" | sed '/^$/d' | spread)
      read -r r q1 q3 lo hi < <(paste -d' ' <(tr ' ' '\n' <<<"${times[before-$kind-$n]}" | sed '/^$/d') \
                                           <(tr ' ' '\n' <<<"${times[after-$kind-$n]}" | sed '/^$/d') |
                                awk '$1 > 0 { print $2 / $1 }' | spread)
      printf '| %s | %.1f | %.1f | %.2f | %.2f–%.2f | %.2f–%.2f |\n' "$label" "$b" "$a" "$r" "$q1" "$q3" "$lo" "$hi"
    done
  done
  echo
  for n in $orders; do
    echo "By round (show a product with $n orders, ms): $base ${times[before-show-$n]% }; this tree ${times[after-show-$n]% }."
  done
  echo "<!-- $section:end -->"
} >"$out"
python3 bench/results-section.py bench/RESULTS.md "$out" "$section"
cat "$out"
