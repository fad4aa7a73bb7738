#!/usr/bin/env bash
# Builds bench_file_writer and times whole-file writes into an empty folder and into one of
# 50,000 entries, the writer as it is beside the writers of commits ba5e55d (which listed the
# folder at every write) and 72ddf87 (one temporary name per file, every file written under a
# name), on the disk of the temporary folder and on a memory file system (/dev/shm);
# counts the folder listings (getdents64) of 100 writes into a folder of 20,000 entries with
# strace where it is installed. Writes the results into bench/RESULTS.md (writer section only).
#   ENTRIES=50000 WRITES=200 ROUNDS=5 FILL=10000 bench/pantra/run.sh
set -euo pipefail
cd "$(dirname "$0")/../.."

build=${BUILD_DIR:-build-bench}
entries=${ENTRIES:-50000}
writes=${WRITES:-200}
rounds=${ROUNDS:-5}
fill=${FILL:-10000}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "${JOBS:-4}" --target bench_file_writer
bench="$build/bench/pantra/bench_file_writer"

load() { uptime | sed 's/.*load average: //'; }
fstype() { df -T "$1" | awk 'NR == 2 { print $2 }'; }
disk=${TMPDIR:-/tmp}
section=$(mktemp)
trace=$(mktemp)
trap 'rm -f "$section" "$trace"' EXIT
{
  echo "<!-- writer:begin -->"
  echo "## Whole-file writes into large folders"
  echo
  echo "Generated with \`bench/pantra/run.sh\` on $(date -u +%Y-%m-%d) ($(nproc) cores, $(uname -m), Linux"
  echo "$(uname -r)). \`xq::writeWholeFile\` as it is (after) beside the writers of commit ba5e55d,"
  echo "which listed the target's folder at every write to find what killed writes left, and of"
  echo "commit 72ddf87, which kept one temporary name per file and wrote every file under a name"
  echo "(the writer before the one that writes into unnamed files and removes what killed writes"
  echo "left at a fixed set of names); the three are built into one program and take turns in the"
  echo "same folders. Each write makes a new file, as the image and download caches do; the time of"
  echo "one write is taken around the call. × after: the median write of each round over the after"
  echo "writer's of the same round. On the disk a write's time is mostly its two syncs (the file's"
  echo "and the folder's), which the other work on the machine makes vary widely; the memory file"
  echo "system shows the writer's own work."
  echo
  for place in "$disk" /dev/shm; do
    [[ -d "$place" && -w "$place" ]] || continue
    echo "### In $place ($(fstype "$place"))"
    echo
    echo "Load averages (\`uptime\`, 1, 5 and 15 minutes) at the start: $(load)."
    echo
    "$bench" --entries "$entries" --writes "$writes" --rounds "$rounds" --fill "$fill" --folder "$place"
    echo
    echo "Load averages at the end: $(load)."
    echo
  done
  if command -v strace >/dev/null; then
    echo "### Folder listings"
    echo
    echo "\`strace -f -c\`: system calls of 100 writes of new files into a folder of 20,000 entries"
    echo "(in $disk), the program's own making and removing of the folders included."
    echo
    echo "| writer | getdents64 | openat | flock | renameat / renameat2 | linkat | newfstatat | fsetxattr / fremovexattr |"
    echo "|---|---:|---:|---:|---:|---:|---:|---:|"
    for writer in ba5e55d 72ddf87 after; do
      strace -f -c -o "$trace" -e trace=getdents64,openat,flock,rename,renameat,renameat2,linkat,newfstatat,fsetxattr,fremovexattr \
        "$bench" --only "$writer" --entries 20000 --writes 100 --rounds 1 --folder "$disk" >/dev/null || continue
      calls() {
        awk -v names="$1" 'BEGIN { n = split(names, want, ",") }
          { for (i = 1; i <= n; i++) if ($NF == want[i]) sum += $4 }
          END { print sum + 0 }' "$trace"
      }
      echo "| $writer | $(calls getdents64) | $(calls openat) | $(calls flock) | $(calls rename,renameat,renameat2) | $(calls linkat) | $(calls newfstatat) | $(calls fsetxattr,fremovexattr) |"
    done
    echo
    echo "Each run also writes 100 files into an empty folder first (the program's first folder), which"
    echo "lists nothing, and removes its folders at the end (a few listings)."
  fi
  echo "<!-- writer:end -->"
} >"$section"

results=bench/RESULTS.md
bench/results-section.py "$results" "$section" writer
cat "$section"
