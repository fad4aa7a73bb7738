#!/usr/bin/env bash
# Peak memory of list downloads whose pages hold far more records than asked for, before and after
# a change of the client library: builds bench_woo_pages (bench/woo/PagesBench.cpp) twice in
# Release trees, once from this tree and once from a copy of this tree whose woo/ and pantra/ are
# those of BEFORE (a commit; the merge base with main unless set), runs both and writes the table
# into bench/RESULTS.md (the woo-pages section only). The copy is a temporary folder, removed at
# the end; nothing of BEFORE is committed.
#   BEFORE=<commit> ROUNDS=1 XQ_BENCH_LIMIT_GIB=6 bench/woo/pages.sh
set -euo pipefail
cd "$(dirname "$0")/../.."

after_build=${BUILD_DIR:-build-bench}
before=${BEFORE:-$(git merge-base HEAD main)}
rounds=${ROUNDS:-1}
jobs=${JOBS:-4}
export XQ_BENCH_LIMIT_GIB=${XQ_BENCH_LIMIT_GIB:-6}

tree=$(mktemp -d "${TMPDIR:-/tmp}/xq-bench-before.XXXXXXXX")
trap 'rm -rf "$tree"' EXIT
git archive HEAD | tar -x -C "$tree"
rm -rf "$tree/woo" "$tree/pantra"
git archive "$before" woo pantra | tar -x -C "$tree"
# This tree's bench and test shop, against the client library and framework of BEFORE.
cp bench/woo/PagesBench.cpp "$tree/bench/woo/PagesBench.cpp"
cp bench/woo/CMakeLists.txt "$tree/bench/woo/CMakeLists.txt"

echo "pages.sh: building the bench from this tree in $after_build and with woo/ and pantra/ of ${before:0:12}" >&2
cmake -S . -B "$after_build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$after_build" -j "$jobs" --target bench_woo_pages >/dev/null
cmake -S "$tree" -B "$tree/build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$tree/build" -j "$jobs" --target bench_woo_pages >/dev/null

load() { uptime | sed 's/.*load average: //'; }
start_load=$(load)
before_out=$(mktemp)
after_out=$(mktemp)
trap 'rm -rf "$tree" "$before_out" "$after_out"' EXIT
echo "pages.sh: before" >&2
"$tree/build/bench/woo/bench_woo_pages" "$rounds" | tee "$before_out" >&2
echo "pages.sh: after" >&2
"$after_build/bench/woo/bench_woo_pages" "$rounds" | tee "$after_out" >&2
end_load=$(load)

section=$(mktemp)
python3 - "$before_out" "$after_out" "$before" "$start_load" "$end_load" "$XQ_BENCH_LIMIT_GIB" "$(nproc)" \
  "$(date -u +%Y-%m-%d)" "$rounds" >"$section" <<'PY'
import sys
before_path, after_path, commit, start_load, end_load, limit, cores, day, rounds = sys.argv[1:]

def read(path):
    rows = {}
    for line in open(path):
        name, outcome, pages, seconds, peak, start = line.rstrip("\n").split("\t")
        # The largest peak of the rounds (each round a fresh process).
        if name not in rows or float(peak) > float(rows[name][3]):
            rows[name] = (outcome, pages, seconds, peak, start)
    return rows

b, a = read(before_path), read(after_path)
cases = [
    ("products-minimal-default", "products, pages of 240,000 minimal products (8.9 MB), budget 256 MiB"),
    ("orders-minimal-4", "one product's orders, pages of 490,000 minimal orders (6.9 MB), budget 4 MiB"),
    ("orders-minimal-8", "the same, budget 8 MiB"),
    ("orders-minimal-16", "the same, budget 16 MiB"),
    ("orders-minimal-default", "the same, budget 256 MiB"),
    ("orders-minimal-4-at-once", "four products' orders at once, such pages, budget 256 MiB"),
    ("orders-100-endless-default", "one product's orders, pages of exactly 100 minimal orders without end, budget 256 MiB"),
    ("orders-100-endless-4-at-once", "four products' orders at once, such pages, budget 256 MiB each, 512 MiB shared"),
]
def cell(row):
    outcome, pages, seconds, peak, start = row
    page = f", page {pages}" if pages not in ("0", "") else ""
    return outcome + page, f"{float(peak):,.0f}", f"{float(seconds):.1f}"
print("<!-- woo-pages:begin -->")
print("## XQWoo list downloads: pages of more records than asked for")
print()
print(f"Generated with `bench/woo/pages.sh` on {day} ({cores} cores), `bench_woo_pages` built in two")
print(f"Release trees: before, this tree with `woo/` and `pantra/` of {commit[:12]} (the client library")
print("before the change); after, this tree. A local test shop in a process of its own answers every")
print("page with minimal records (`Fault::recordPage`): products `{\"id\":N,\"name\":\"\",\"images\":[]}`, orders")
print("`{\"id\":N}`. Each case runs in a fresh child process; \"peak\" is its peak resident set (`VmHWM`),")
print(f"the largest of {rounds} run(s). Every child has an address-space limit of {limit} GiB, so a case that")
print("would take more ends there (\"out of memory at the address-space limit\", or the reason the")
print("library gives for the allocation that failed) instead of taking the machine's memory.")
print(f"Load averages (`uptime`) {start_load} at the start and {end_load} at the end.")
print()
print("| case | before: outcome | before: peak MiB | before: s | after: outcome | after: peak MiB | after: s |")
print("|---|---|---:|---:|---|---:|---:|")
for key, label in cases:
    if key not in b or key not in a:
        continue
    bo, bp, bs = cell(b[key])
    ao, ap, as_ = cell(a[key])
    print(f"| {label} | {bo} | {bp} | {bs} | {ao} | {ap} | {as_} |")
print("<!-- woo-pages:end -->")
PY

results=bench/RESULTS.md
python3 - "$results" "$section" <<'PY'
import sys, re
path, section = sys.argv[1], open(sys.argv[2]).read().rstrip("\n")
text = open(path).read()
pattern = re.compile(r"<!-- woo-pages:begin -->.*?<!-- woo-pages:end -->", re.S)
if pattern.search(text):
    text = pattern.sub(lambda _: section, text)
else:
    text = text.replace("<!-- woo:end -->", "<!-- woo:end -->\n\n" + section, 1)
open(path, "w").write(text)
PY
rm -f "$section"
sed -n '/<!-- woo-pages:begin -->/,/<!-- woo-pages:end -->/p' "$results"
