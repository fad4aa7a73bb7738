#!/usr/bin/env bash
# Builds bench_woo and the test shop, serves a generated shop of 2,000 products and 20,000 orders,
# runs the benchmark against it and writes the results into bench/RESULTS.md (woo section only).
set -euo pipefail
cd "$(dirname "$0")/../.."

build=${BUILD_DIR:-build-bench}
products=${PRODUCTS:-2000}
orders=${ORDERS:-20000}
seed=${SEED:-1}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "${JOBS:-4}" --target bench_woo xq-testshop

shop_out=$(mktemp)
trap 'kill "$shop_pid" 2>/dev/null || true; rm -f "$shop_out"' EXIT
"$build/testshop/xq-testshop" --port 0 --products "$products" --orders "$orders" --seed "$seed" >"$shop_out" 2>&1 &
shop_pid=$!

# The shop prints its address and its consumer pair once it listens.
for _ in $(seq 1 600); do
  if grep -q 'http://127.0.0.1:' "$shop_out"; then break; fi
  sleep 0.1
done
url=$(grep -o 'http://127.0.0.1:[0-9]*' "$shop_out" | head -1)
key=$(grep -o 'ck_[A-Za-z0-9_]*' "$shop_out" | head -1)
secret=$(grep -o 'cs_[A-Za-z0-9_]*' "$shop_out" | head -1)
if [[ -z "$url" || -z "$key" ]]; then
  echo "run.sh: the test shop did not start:" >&2
  cat "$shop_out" >&2
  exit 1
fi

# The load the figures were taken at: uptime's load averages (1, 5 and 15 minutes).
load() { uptime | sed 's/.*load average: //'; }
echo "load average at the start: $(load)" >&2
section=$(mktemp)
{
  echo "<!-- woo:begin -->"
  echo "## XQWoo downloads"
  echo
  echo "Generated with \`bench/woo/run.sh\` on $(date -u +%Y-%m-%d) ($(nproc) cores, $(uname -m)), against"
  echo "\`xq-testshop --products $products --orders $orders --seed $seed\` on the same machine"
  echo "(load averages, \`uptime\`, 1, 5 and 15 minutes, at the start: $(load)). A download's time is"
  echo "mostly the shop's: for every page of one product's orders it filters all orders of the shop again."
  echo
  "$build/bench/woo/bench_woo" "$url" "$key" "$secret" "${ROUNDS:-3}"
  echo
  echo "Load averages at the end: $(load)."
  echo "<!-- woo:end -->"
} >"$section"

results=bench/RESULTS.md
if [[ ! -f "$results" ]]; then
  printf '# Benchmark results\n\n' >"$results"
fi
bench/results-section.py "$results" "$section" woo
rm -f "$section"
cat "$results"
