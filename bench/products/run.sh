#!/usr/bin/env bash
# Times showing a product with many orders (and a refresh of the same orders) with
# products_bench as it is (after) and as it was at commit ba5e55d (before the order columns took
# the width of their texts), the two taking turns, pinned to the same two cores where taskset is
# installed. Writes the results into bench/RESULTS.md (products-orders section only).
#   ROUNDS=3 RUNS=5 ORDERS="5000 20000" BEFORE_BIN=path/to/products_bench bench/products/run.sh
# Without BEFORE_BIN the before program is built in a throwaway worktree of ba5e55d.
set -euo pipefail
cd "$(dirname "$0")/../.."

build=${BUILD_DIR:-build}
rounds=${ROUNDS:-3}
runs=${RUNS:-5}
orders=${ORDERS:-"5000 20000"}
products=${PRODUCTS:-10000}
base=ba5e55d

cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" -j "${JOBS:-3}" --target products_bench
after="$build/bench/products/products_bench"
work=$(mktemp -d)
cleanup() {
  if [[ -d "$work/tree" ]]; then git worktree remove --force "$work/tree" >/dev/null 2>&1 || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
before=${BEFORE_BIN:-}
if [[ -z "$before" ]]; then
  git worktree add --detach "$work/tree" "$base" >/dev/null
  cmake -S "$work/tree" -B "$work/tree/build" -G Ninja >/dev/null
  cmake --build "$work/tree/build" -j "${JOBS:-3}" --target products_bench
  before="$work/tree/build/bench/products/products_bench"
fi

pin=()
if command -v taskset >/dev/null && (( $(nproc) >= 2 )); then
  last=$(( $(nproc) - 1 ))
  pin=(taskset -c "$(( last - 1 )),$last")
fi
load() { uptime | sed 's/.*load average: //'; }
# The median of "show a product" and of "refresh" from one run of the bench.
measure() {
  QT_QPA_PLATFORM=offscreen "${pin[@]}" "$1" "$products" "$2" "$runs" 2>/dev/null |
    awk -F'|' '/show a product/ { show = $3 } /refresh of the same/ { refresh = $3 }
               END { gsub(/ /, "", show); gsub(/ /, "", refresh); print show, refresh }'
}
median() { tr ' ' '\n' | sed '/^$/d' | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

start_load=$(load)
declare -A shows refreshes
for round in $(seq "$rounds"); do
  for n in $orders; do
    for which in before after; do
      bin=$before
      [[ $which == after ]] && bin=$after
      read -r show refresh < <(measure "$bin" "$n")
      shows[$which-$n]+="$show "
      refreshes[$which-$n]+="$refresh "
    done
  done
done
end_load=$(load)

section=$(mktemp)
trap 'rm -f "$section"; cleanup' EXIT
{
  echo "<!-- products-orders:begin -->"
  echo "## Products screen: a product with many orders, before and after"
  echo
  echo "Generated with \`bench/products/run.sh\` on $(date -u +%Y-%m-%d) ($(nproc) cores). \`products_bench\`"
  echo "(offscreen) built from this tree (after) and from commit $base (before), when the order cards'"
  echo "Date, Total and Net % columns had fixed widths; since then they take the width their texts"
  echo "need, found from the texts that can be widest (a date of each month, the largest amount of each"
  echo "form and sign, the extreme shares) instead of by measuring every order's texts, and a card's"
  echo "texts are made when it is first drawn. The two take turns, ${rounds} rounds, pinned to the same"
  echo "two cores${pin:+ (\`${pin[*]}\`)}; each run gives the median of ${runs} samples with ${products} products"
  echo "listed. The table gives the median of the rounds' medians (ms). Load averages (\`uptime\`) $start_load"
  echo "at the start and $end_load at the end."
  echo
  echo "| measure | before | after | after / before | before, by round | after, by round |"
  echo "|---|---:|---:|---:|---|---|"
  for n in $orders; do
    for kind in show refresh; do
      if [[ $kind == show ]]; then
        label="show a product with $n orders"
        b=${shows[before-$n]}
        a=${shows[after-$n]}
      else
        label="refresh of the same $n orders"
        b=${refreshes[before-$n]}
        a=${refreshes[after-$n]}
      fi
      mb=$(echo "$b" | median)
      ma=$(echo "$a" | median)
      ratio=$(awk -v a="$ma" -v b="$mb" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
      echo "| $label | $mb | $ma | $ratio | ${b% } | ${a% } |"
    done
  done
  echo "<!-- products-orders:end -->"
} >"$section"
python3 bench/results-section.py bench/RESULTS.md "$section" products-orders
cat "$section"
