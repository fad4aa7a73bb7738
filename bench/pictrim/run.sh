#!/usr/bin/env bash
# Side-by-side comparison of pictrim with vipsthumbnail and ImageMagick's convert -resize:
# median wall time, peak memory, output size and PSNR against a 16-bit Lanczos reference, on
# generated photo-like inputs. For a JPEG it also times the decode floor, `djpeg -scale 1/N` at
# the scale pictrim's decoder uses, and gives each tool's time over it. Every run writes a new
# output file. The tools take turns within every run, and each ratio is taken run by run, given as
# its median with the smallest and largest; the load averages are printed with them. Every output
# is compared with a reference of its own size. Writes the "Pictrim" section of bench/RESULTS.md.
#
#   bench/pictrim/run.sh [path/to/pictrim]      (default: build/pictrim/pictrim)
#   RUNS=9 MAX=1000 bench/pictrim/run.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD

pictrim=$(realpath "${1:-build/pictrim/pictrim}")
runs=${RUNS:-7}
max=${MAX:-1000}
# The real ImageMagick, whatever else is called convert earlier on PATH.
im_convert=/usr/bin/convert
[[ -x $im_convert ]] || im_convert=$(command -v convert)
im_compare=/usr/bin/compare
[[ -x $im_compare ]] || im_compare=$(command -v compare)
for tool in "$pictrim" vipsthumbnail "$im_convert" "$im_compare" djpeg /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (run scripts/install-deps and build first)" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# --- inputs: smooth fractal colour, noise, hard edges and a thin line, like a photo ---------------
photo_base() {  # $1 size
  "$im_convert" -seed 7 -size "$1" plasma:fractal -blur 0x1.5 \
    -fill 'rgba(20,30,200,0.8)' -draw 'circle 1200,1000 1700,1400' \
    -fill 'rgb(250,250,240)' -draw 'rectangle 2500,300 3600,900' \
    -stroke black -strokewidth 6 -draw 'line 0,2900 3999,100' \
    -attenuate 0.4 +noise Gaussian "$2"
}
echo "generating inputs in $work ..." >&2
photo_base 4000x3000 "$work/base.png"
"$im_convert" "$work/base.png" -quality 90 "$work/photo-12mp.jpg"
"$im_convert" "$work/base.png" \( -size 4000x3000 radial-gradient:white-black \) \
  -alpha off -compose CopyOpacity -composite -depth 8 "$work/rgba-4000x3000.png"
"$im_convert" "$work/base.png" -depth 16 -blur 0x3 \( -size 4000x3000 gradient:gray10-gray90 \) \
  -compose overlay -composite -attenuate 0.2 +noise Gaussian -depth 16 "$work/deep-16bit.png"
"$im_convert" "$work/base.png" -resize 640x480! -quality 90 "$work/photo-640x480.jpg"
"$im_convert" "$work/base.png" -resize 6000x4000! -quality 90 "$work/photo-24mp.jpg"
rm "$work/base.png"
inputs=(photo-12mp.jpg photo-24mp.jpg rgba-4000x3000.png deep-16bit.png photo-640x480.jpg)

tools=(pictrim vipsthumbnail convert)
command_for() {  # $1 tool, $2 input, $3 output
  case $1 in
    pictrim) echo "$pictrim $2 $3 $max" ;;
    # '>' only shrinks, as pictrim does; vipsthumbnail would otherwise enlarge small pictures.
    vipsthumbnail) echo "vipsthumbnail $2 -s ${max}x${max}> -o $3" ;;
    convert) echo "$im_convert $2 -resize ${max}x${max}> $3" ;;
  esac
}

# The scale pictrim's JPEG decoder takes: the largest of 1/8, 1/4, 1/2 that leaves at least twice
# the target on both sides (or the whole side, when the picture already fits).
djpeg_scale() {  # $1 input
  read -r w h < <("$im_convert" "$1" -format '%w %h\n' info:)
  awk -v w="$w" -v h="$h" -v m="$max" 'BEGIN {
    tw = w; th = h
    if (m < w || m < h) { if (h < w) { tw = m; th = int(m * h / w) } else { th = m; tw = int(m * w / h) } }
    mw = (2 * tw < w) ? 2 * tw : w; mh = (2 * th < h) ? 2 * th : h
    split("8 4 2", d, " ")
    for (i = 1; i <= 3; i++) if (int((w + d[i] - 1) / d[i]) >= mw && int((h + d[i] - 1) / d[i]) >= mh) { print d[i]; exit }
    print 1 }'
}

median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }
# The ratio of two files' times line by line (one line a run, the same run on both): "median
# (smallest–largest)".
ratio_range() {  # $1 numerator file, $2 denominator file
  paste "$1" "$2" | awk '{print $1 / $2}' | sort -g | awk '{a[NR]=$1} END {
    m = (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2
    printf "%.2f (%.2f–%.2f)", m, a[1], a[NR] }'
}
# The load the figures were taken at: uptime's load averages (1, 5 and 15 minutes).
load() { uptime | sed 's/.*load average: //'; }

declare -A wall peak bytes psnr dims ratio over loads
load_before=$(load)
echo "load average at the start: $load_before" >&2
declare -A floor scale
for input in "${inputs[@]}"; do
  echo "measuring $input ..." >&2
  load_start=$(cut -d' ' -f1 /proc/loadavg)
  turn=("${tools[@]}")
  if [[ $input == *.jpg ]]; then
    scale[$input]=$(djpeg_scale "$work/$input")
    turn+=(djpeg)
  fi
  for tool in "${turn[@]}"; do : >"$work/$tool.wall"; : >"$work/$tool.peak"; done
  # One warm-up each, then the tools take turns so that a drift of the machine hits all alike.
  for ((run = 0; run <= runs; run++)); do
    for tool in "${turn[@]}"; do
      out="$work/out-$tool.png"
      rm -f "$out"
      if [[ $tool == djpeg ]]; then
        cmd=(djpeg -scale "1/${scale[$input]}" -outfile /dev/null "$work/$input")
      else
        read -r -a cmd <<<"$(command_for "$tool" "$work/$input" "$out")"
      fi
      start=$(date +%s%N)
      /usr/bin/time -f '%M' -o "$work/time.txt" "${cmd[@]}" >/dev/null 2>&1
      end=$(date +%s%N)
      if ((run > 0)); then
        echo $(((end - start) / 1000)) >>"$work/$tool.wall"
        tail -n 1 "$work/time.txt" >>"$work/$tool.peak"
      fi
    done
  done
  loads[$input]="$load_start–$(cut -d' ' -f1 /proc/loadavg)"
  [[ $input == *.jpg ]] && floor[$input]=$(median <"$work/djpeg.wall")
  for tool in "${tools[@]}"; do
    out="$work/out-$tool.png"
    wall[$input,$tool]=$(median <"$work/$tool.wall")
    peak[$input,$tool]=$(median <"$work/$tool.peak")
    ratio[$input,$tool]=$(ratio_range "$work/$tool.wall" "$work/pictrim.wall")
    over[$input,$tool]="—"
    [[ $input == *.jpg ]] && over[$input,$tool]=$(ratio_range "$work/$tool.wall" "$work/djpeg.wall")
    bytes[$input,$tool]=$(stat -c %s "$out")
    dims[$input,$tool]=$("$im_convert" "$out" -format '%wx%h %z-bit' info:)
    # Reference: ImageMagick's Lanczos in 16 bits to this tool's own output size, so that every
    # output is compared with a picture of its own size (the tools round a side differently).
    read -r w h < <("$im_convert" "$out" -format '%w %h\n' info:)
    "$im_convert" "$work/$input" -depth 16 -filter Lanczos -resize "${w}x${h}!" -depth 16 "$work/ref.png"
    p=$("$im_compare" -metric PSNR "$out" "$work/ref.png" null: 2>&1 || true)
    # "inf": identical to the reference (a picture that already fits, redrawn at its own size).
    psnr[$input,$tool]=$(awk '{printf ($1 == "inf") ? "inf" : "%.1f", $1}' <<<"$p")
  done
done

load_after=$(load)
echo "load average at the end: $load_after" >&2

# --- report ----------------------------------------------------------------------------------------
section=$(mktemp)
{
  echo "<!-- pictrim:begin -->"
  echo "## Pictrim"
  echo
  echo "Resize to fit ${max}×${max}, PNG out; pictrim vs \`vipsthumbnail\` ($(vipsthumbnail --vips-version | head -n1)) and"
  echo "ImageMagick \`convert -resize\` ($("$im_convert" -version | head -n1 | awk '{print $2, $3}'))."
  echo "Machine: $(nproc) cores, $(awk '/MemTotal/ {printf "%.0f GiB", $2 / 1048576}' /proc/meminfo), $(date -u +%Y-%m-%d);"
  echo "Load averages (\`uptime\`, 1, 5 and 15 minutes) $load_before at the start and $load_after at"
  echo "the end; each input's 1-minute load at the start and end of its runs is beside it. Other work"
  echo "shares the machine, so absolute times vary from run to run; the ratios are taken run by run"
  echo "(the tools take turns within each run) and given as the median with the smallest and largest."
  echo "Median of $runs runs after one warm-up; wall time measured around each process, peak = its"
  echo "maximum resident set (\`/usr/bin/time -v\`). PSNR against ImageMagick's Lanczos done in 16 bits"
  echo "to each output's own size (higher is closer). \"× floor\": the time over that of decoding"
  echo "the JPEG alone with \`djpeg -scale 1/N\` ($(djpeg -version 2>&1 | head -n1 | sed 's/ *$//')) at the scale pictrim's decoder takes"
  echo "(N given beside the input; 1: not reduced). Every run writes a new output file."
  echo "Generated by \`bench/pictrim/run.sh\` (RUNS=$runs)."
  echo
  echo "| input | load | tool | output | wall ms | × pictrim | × floor | peak MiB | bytes | PSNR dB |"
  echo "|---|---|---|---|---:|---:|---:|---:|---:|---:|"
  for input in "${inputs[@]}"; do
    label=$input
    if [[ -n ${floor[$input]:-} ]]; then
      label="$input (djpeg 1/${scale[$input]}: $(awk -v t="${floor[$input]}" 'BEGIN {printf "%.1f", t / 1000}') ms)"
    fi
    for tool in "${tools[@]}"; do
      printf '| %s | %s | %s | %s | %.1f | %s | %s | %.1f | %s | %s |\n' "$label" "${loads[$input]}" "$tool" \
        "${dims[$input,$tool]}" "$(awk -v t="${wall[$input,$tool]}" 'BEGIN {print t / 1000}')" \
        "${ratio[$input,$tool]}" "${over[$input,$tool]}" \
        "$(awk -v k="${peak[$input,$tool]}" 'BEGIN {print k / 1024}')" \
        "${bytes[$input,$tool]}" "${psnr[$input,$tool]}"
    done
  done
  echo
  echo "<!-- pictrim:end -->"
} >"$section"

results="$root/bench/RESULTS.md"
[[ -f $results ]] || printf '# Benchmark results\n\n' >"$results"
python3 - "$results" "$section" <<'PY'
import re, sys
path, section = sys.argv[1], open(sys.argv[2]).read()
text = open(path).read()
pattern = re.compile(r"<!-- pictrim:begin -->.*?<!-- pictrim:end -->\n?", re.S)
text = pattern.sub(lambda m: section, text) if pattern.search(text) else text.rstrip("\n") + "\n\n" + section
open(path, "w").write(text)
PY
rm -f "$section"
cat "$results"
